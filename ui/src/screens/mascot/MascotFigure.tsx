import { useRef } from 'react';
import { usePacedAnimations } from '../pacedAnimations';
import { BUBBLE_TEXT, type MascotState } from './look';

export const MASCOT_PICTURE = '/mascot.svg';

export function MascotFigure({ look, still }: { look: MascotState; still: boolean }) {
  const root = useRef<HTMLDivElement>(null);
  // Each look brings its own animations; they are paced afresh.
  usePacedAnimations(root, `${look}:${still}`);
  return (
    <div ref={root} className={`mascot mascot--${look}${still ? ' mascot--still' : ''}`} data-state={look}>
      {/* Keyed by the look so the bubble is made afresh and pops in on every change. */}
      <div key={look} className="bubble" role="status" aria-live="polite">
        {look === 'listening' && <span className="bubble-rec" aria-hidden="true" />}
        {BUBBLE_TEXT[look]}
      </div>
      {/* Made afresh with each look too: the paced animations of the last one are cancelled. */}
      <img key={`picture-${look}`} className="mascot-img" src={MASCOT_PICTURE} alt="Kavo" draggable={false} />
    </div>
  );
}
