// The progress bar of a running step, with its line of label, percent, sizes and rate.
import type { SetupProgress } from './runners';
import { progressPercent, progressText } from './text';

export function SetupProgressBar({ progress }: { progress: SetupProgress | null }) {
  const percent = progressPercent(progress);
  return (
    <>
      <div
        className="setup-bar"
        role="progressbar"
        aria-label="Progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
        aria-busy={percent === null}
      >
        {percent === null ? (
          <div className="setup-bar-fill setup-bar-indeterminate" />
        ) : (
          <div className="setup-bar-fill" style={{ width: `${percent}%` }} />
        )}
      </div>
      {progress && (
        <p className="setup-progress-text" data-testid="progress-text">
          {progressText(progress)}
        </p>
      )}
    </>
  );
}
