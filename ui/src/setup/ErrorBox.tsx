// A failed step's message with Try again and Copy details.
import { useCopy } from '../screens/chat/useCopy';

const OFFLINE_HINT =
  'If you are offline, connect to the internet and press Try again. Whatever was already downloaded is kept, so it continues where it stopped.';

export function ErrorBox({
  message,
  offlineHint,
  details,
  onTryAgain,
}: {
  message: string;
  offlineHint: boolean;
  details: () => string;
  onTryAgain: () => void;
}) {
  // A copy the clipboard refuses is ignored: the button keeps its label.
  const [copyLabel, copy] = useCopy('Copy details', 'Copy details');
  return (
    <div className="setup-error" role="alert">
      <p>{message}</p>
      {offlineHint && <p className="setup-hint">{OFFLINE_HINT}</p>}
      <div className="setup-actions">
        <button type="button" onClick={onTryAgain}>
          Try again
        </button>
        <button type="button" className="setup-secondary" onClick={() => copy(details())}>
          {copyLabel}
        </button>
      </div>
    </div>
  );
}
