// Click versus drag on the figure: a move of 4 px or more from the press point
// starts one window drag; a release without a drag is a click.
export const DRAG_THRESHOLD_PX = 4;

export type DragAnswer = 'none' | 'drag-start' | 'click';

export class DragTracker {
  private press: { x: number; y: number } | null = null;
  private dragging = false;

  pressAt(x: number, y: number): void {
    this.press = { x, y };
    this.dragging = false;
  }

  move(x: number, y: number): DragAnswer {
    if (!this.press || this.dragging) return 'none';
    if (Math.hypot(x - this.press.x, y - this.press.y) < DRAG_THRESHOLD_PX) return 'none';
    this.dragging = true;
    return 'drag-start';
  }

  release(): DragAnswer {
    const answer: DragAnswer = this.press && !this.dragging ? 'click' : 'none';
    this.cancel();
    return answer;
  }

  cancel(): void {
    this.press = null;
    this.dragging = false;
  }
}
