// The places other screens fill: the settings and About views. Until they land
// these show the least the chat needs: a way back.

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
