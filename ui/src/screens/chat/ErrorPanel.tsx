import type { ProcessingError } from './chatLogic';

export function ErrorPanel({
  error,
  onRetry,
  onOpenSetup,
}: {
  error: ProcessingError;
  onRetry: () => void;
  onOpenSetup: () => void;
}) {
  const missing = error.kind === 'model-missing';
  return (
    <div className="process-error" role="alert">
      <p>{error.message}</p>
      {error.kind !== 'empty' && (
        <div className="process-error-actions">
          {missing && (
            <button type="button" className="copy-primary" onClick={onOpenSetup}>
              Open setup to install it
            </button>
          )}
          <button type="button" className={missing ? 'copy-secondary' : 'copy-primary'} onClick={onRetry}>
            Retry
          </button>
        </div>
      )}
      <p className="process-error-note">Your transcript is still here.</p>
    </div>
  );
}
