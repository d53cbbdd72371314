// The places other screens fill: the settings and About views, the setup
// wizard, the transcript editor and the attachments area. Until they land these
// show the least the chat needs: a way back, and the transcript as plain text.
import type { TranscriptSnapshot } from '../../session/transcript';
import type { SessionState } from '../../session/model';

export function SettingsSlot({ onBack }: { onBack: () => void }) {
  return (
    <div className="settings">
      <button type="button" className="about-back" aria-label="Back" onClick={onBack}>
        ←
      </button>
    </div>
  );
}

export function AboutSlot({ onBack }: { onBack: () => void }) {
  return (
    <div className="about">
      <div className="about-header">
        <button type="button" className="about-back" aria-label="Back" onClick={onBack}>
          ←
        </button>
        <span className="about-title">About Kavo</span>
      </div>
    </div>
  );
}

export function SetupSlot() {
  return <div className="setup">Loading…</div>;
}

export function TranscriptSlot({ snapshot }: { snapshot: TranscriptSnapshot; state: SessionState }) {
  const finals = snapshot.segments.map((s) => s.text).join(' ');
  return (
    <div className="transcript-wrap">
      <div className="transcript-box">
        {finals || snapshot.partial ? (
          <>
            <span className="transcript-final">{finals}</span>{' '}
            <span className="transcript-partial">{snapshot.partial}</span>
          </>
        ) : null}
      </div>
    </div>
  );
}

export function AttachmentsSlot(_: { accepting: boolean }) {
  return null;
}
