// The updates panel's states and the lines each one shows.
import { formatSize, percentOf } from '../../helpers/format';

/** The answer of `check_for_update`. */
export type UpdateCheck =
  | { status: 'no-release'; current: string }
  | { status: 'up-to-date'; current: string; latest: string }
  | {
      status: 'available';
      current: string;
      latest: string;
      notes: string;
      page_url: string;
      installable: boolean;
      reason: string | null;
      size_bytes: number | null;
    };

export type Available = Extract<UpdateCheck, { status: 'available' }>;

export type UpdatePanelState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'result'; check: UpdateCheck }
  | { kind: 'downloading'; check: UpdateCheck }
  | { kind: 'ready'; check: UpdateCheck }
  | { kind: 'error'; message: string };

/** The `update:progress` payload. */
export interface UpdateProgress {
  received: number;
  total: number | null;
}

export function busy(state: UpdatePanelState): boolean {
  return state.kind === 'checking' || state.kind === 'downloading';
}

export function resultLine(check: UpdateCheck): string | null {
  if (check.status === 'no-release') return 'No update has been published yet, so you have the newest Kavo.';
  if (check.status === 'up-to-date') return `You have the newest version (${check.current}).`;
  return null;
}

/** The text after the bold "Kavo X is available" of an available update. */
export function availableDetail(check: Available): string {
  const size = check.size_bytes ? `; download ${formatSize(check.size_bytes)}` : '';
  return ` (you have ${check.current}${size}).`;
}

export function latestOf(check: UpdateCheck): string {
  return check.status === 'no-release' ? check.current : check.latest;
}

export function progressPercent(progress: UpdateProgress | null): number | null {
  return progress ? percentOf(progress.received, progress.total) : null;
}

export function downloadingLine(check: UpdateCheck, percent: number | null): string {
  return percent === null ? 'Downloading the update…' : `Downloading Kavo ${latestOf(check)} · ${percent}%`;
}

export function readyLine(check: UpdateCheck): string {
  return `Kavo ${latestOf(check)} is downloaded and checked. Installing closes Kavo while the installer runs.`;
}
