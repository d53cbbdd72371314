// One wizard screen in the fixed-size chat window: its text scrolls when it is long,
// while what leads on (consent, error box, progress, buttons) stays in view below it.
import type { ReactNode } from 'react';

export function ScreenFrame({ label, children, actions }: { label: string; children: ReactNode; actions: ReactNode }) {
  return (
    <section className="setup-screen" aria-label={label}>
      <div className="setup-content">{children}</div>
      {actions}
    </section>
  );
}
