// The chat page's pure rules: keys, processing stages, the reveal, the
// Recent list, the token line, confetti and the celebration's bookkeeping.
import type { SessionState } from '../../session/model';

// The records the session controller publishes are defined once, beside it.
export type {
  ChatView,
  ProcessingError,
  ProcessingErrorKind,
  ProcessingProgress,
  ProcessingStage,
  PromptResult,
  RecentPrompt,
} from '../../session/ports';
import type { ChatView, ProcessingProgress, ProcessingStage, PromptResult } from '../../session/ports';

export interface Notice {
  message: string;
  action: string | null;
}

export function settingsOpenFlag(view: ChatView, state: SessionState): boolean {
  return view === 'settings' && state !== 'minimized';
}

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
}
export type KeyResult = 'EDIT_END' | 'KEY_ESC' | 'KEY_K' | 'copy' | null;

export function keyAction(
  e: KeyInput,
  ctx: { editable: boolean; settingsOpen: boolean; resultShown: boolean },
): KeyResult {
  if (e.repeat) return null;
  if (e.key === 'Escape') return ctx.editable ? 'EDIT_END' : 'KEY_ESC';
  if (ctx.editable) return null;
  const k = e.key.toLowerCase();
  if (k === 'k' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) return ctx.settingsOpen ? null : 'KEY_K';
  if (k === 'c' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey && ctx.resultShown) return 'copy';
  return null;
}

export function formatElapsed(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const STAGES: readonly { id: ProcessingStage; label: string }[] = [
  { id: 'transcribing', label: 'Transcribing' },
  { id: 'cleaning', label: 'Cleaning' },
  { id: 'analysing', label: 'Analysing' },
  { id: 'writing', label: 'Writing' },
];

export interface StageItem {
  id: ProcessingStage;
  status: 'done' | 'active' | 'pending';
  mark: string;
  text: string;
}

export function stageItems(progress: ProcessingProgress | null): StageItem[] {
  const current = progress?.stage ?? 'transcribing';
  const at = Math.max(0, STAGES.findIndex((s) => s.id === current));
  return STAGES.map((s, i) => {
    const status = i < at ? 'done' : i === at ? 'active' : 'pending';
    let text = s.label;
    if (status === 'active') {
      const count = s.id === 'transcribing' && progress && progress.total > 1 ? ` ${progress.done}/${progress.total}` : '';
      text = `${s.label}${count}…`;
    }
    return { id: s.id, status, mark: status === 'done' ? '✓' : status === 'active' ? '●' : '○', text };
  });
}

export const REVEAL_MS = 450;
export const REVEAL_TICK_MS = 30;

/** Characters added per 30 ms tick, so a prompt shows in at most 15 steps. */
export function revealStep(length: number): number {
  return Math.max(1, Math.ceil(length / 15));
}

export function recentEntries(result: PromptResult): { line: string; prompt: string }[] {
  return result.recent.slice(1).map((r) => ({ line: r.prompt.split('\n')[0].slice(0, 80), prompt: r.prompt }));
}

export function tokenLine(result: PromptResult): string {
  const saved = result.tokensSaved > 0 ? ` · saved ≈ ${result.tokensSaved}` : '';
  return `≈ ${result.tokensOut} tokens${saved}`;
}

export const CONFETTI_COLOURS = ['#f15f36', '#ffb341', '#3fb37f', '#4f8ff7', '#c75ff1', '#ffd84d'];
export const CONFETTI_COUNT = 28;
export const CELEBRATION_MS = 2800;

export interface ConfettiPiece {
  leftPercent: number;
  dx: number;
  delayMs: number;
  fallMs: number;
  rotateDeg: number;
  colour: string;
  round: boolean;
}

export function confettiPiece(i: number): ConfettiPiece {
  return {
    leftPercent: (37 * i) % 100,
    dx: ((53 * i) % 80) - 40,
    delayMs: (i % 7) * 70,
    fallMs: 1400 + ((131 * i) % 900),
    rotateDeg: ((97 * i) % 720) - 360,
    colour: CONFETTI_COLOURS[i % 6],
    round: i % 3 === 0,
  };
}

/** Which result waits to be celebrated after a new `app:result`. */
export function celebrationAfter(
  last: { seenId: number | null; due: PromptResult | null },
  result: PromptResult | null,
): { seenId: number | null; due: PromptResult | null } {
  if (result === null) return { seenId: last.seenId, due: null };
  if (result.id === last.seenId) return last;
  return { seenId: result.id, due: result.tokensSaved > 0 ? result : null };
}
