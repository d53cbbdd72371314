// The first screen: what Kavo does, this computer, what will be installed, and consent.
import type { LoadedData } from '../walk';
import { hardwareFacts, planFacts } from '../text';
import { ScreenFrame } from './ScreenFrame';

function Facts({ items, testId }: { items: string[]; testId: string }) {
  return (
    <ul className="setup-facts" data-testid={testId}>
      {items.map((item) => (
        <li key={item}>{item}</li>
      ))}
    </ul>
  );
}

export function WelcomeScreen({
  loaded,
  consentBox,
  onConsentBox,
  onContinue,
  onOpenAbout,
}: {
  loaded: LoadedData;
  consentBox: boolean;
  onConsentBox: (checked: boolean) => void;
  onContinue: () => void;
  onOpenAbout?: () => void;
}) {
  const tier = loaded.selection.result === 'tier' ? loaded.selection : null;
  const refusal = loaded.selection.result === 'unsupported' ? loaded.selection.reason : null;
  const actions = tier ? (
    <>
      <label className="setup-consent">
        <input type="checkbox" checked={consentBox} onChange={(e) => onConsentBox(e.target.checked)} />
        I agree to download these (and install Ollama if it is missing).
      </label>
      <div className="setup-actions">
        <button type="button" disabled={!consentBox} onClick={onContinue}>
          Continue
        </button>
      </div>
    </>
  ) : (
    <div className="setup-error" role="alert" data-testid="unsupported">
      <p>{refusal ?? 'This computer is not supported.'}</p>
      <p className="setup-hint">Kavo cannot run on this computer.</p>
    </div>
  );
  return (
    <ScreenFrame label="Welcome" actions={actions}>
      <h3>Welcome to Kavo</h3>
      <p>
        Kavo turns what you say into a clean, short prompt. Everything runs on this computer, and your voice and
        prompts never leave it.
      </p>
      <p>
        <strong>The internet is needed only for this setup.</strong> Afterwards Kavo works offline.
      </p>
      {onOpenAbout && (
        <p className="setup-licences">
          Kavo, the language engine and the models it downloads each come with a licence.{' '}
          <button type="button" className="setup-link" onClick={onOpenAbout}>
            View all licences
          </button>
        </p>
      )}
      <h4>Your computer</h4>
      <Facts items={hardwareFacts(loaded.hardware)} testId="hardware-summary" />
      {tier && (
        <>
          <h4>What will be installed</h4>
          <Facts items={planFacts(tier, loaded.models)} testId="plan-summary" />
        </>
      )}
    </ScreenFrame>
  );
}
