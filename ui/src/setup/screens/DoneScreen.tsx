// The last screen: how to summon and use Kavo, the login box, and Start using.
import { ScreenFrame } from './ScreenFrame';

export function DoneScreen({
  description,
  autostartBox,
  finishing,
  onAutostartBox,
  onStart,
  onOpenAbout,
}: {
  description: string;
  autostartBox: boolean;
  finishing: boolean;
  onAutostartBox: (checked: boolean) => void;
  onStart: () => void;
  onOpenAbout?: () => void;
}) {
  const actions = (
    <>
      <label className="setup-consent">
        <input type="checkbox" checked={autostartBox} onChange={(e) => onAutostartBox(e.target.checked)} />
        Start Kavo when I log in
      </label>
      <div className="setup-actions">
        <button type="button" disabled={finishing} onClick={onStart}>
          Start using Kavo
        </button>
        {onOpenAbout && (
          <button type="button" className="setup-secondary" onClick={onOpenAbout}>
            About and licences
          </button>
        )}
      </div>
    </>
  );
  return (
    <ScreenFrame label="Done" actions={actions}>
      <h3>Kavo is ready</h3>
      <p>
        Summon Kavo with: <strong data-testid="summon-key">{description || '…'}</strong>
      </p>
      <ol className="setup-how">
        <li>Press K and speak your thoughts, however messy.</li>
        <li>Press K again: Kavo cleans them up into a short prompt.</li>
        <li>Press Copy and paste it into your AI tool.</li>
      </ol>
    </ScreenFrame>
  );
}
