// The hold-time tester under the slider: hold K on the page and see whether
// that long a hold would summon Kavo.
import { useEffect, useState } from 'react';
import { holdLine, holdStep, HOLD_IDLE, isTestKey, toggleTest } from './holdTest';

export function HoldTimeTester({ thresholdMs }: { thresholdMs: number }) {
  const [test, setTest] = useState(HOLD_IDLE);

  useEffect(() => {
    if (!test.testing) return;
    const onKey = (e: KeyboardEvent) => {
      const key = { type: e.type === 'keyup' ? ('keyup' as const) : ('keydown' as const), key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, repeat: e.repeat };
      if (!isTestKey(key)) return;
      if (key.type === 'keydown' || test.pressedAt !== null) e.preventDefault();
      const now = performance.now();
      setTest((t) => holdStep(t, key, now));
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKey);
    };
  }, [test.testing, test.pressedAt]);

  const line = holdLine(test, thresholdMs);
  return (
    <>
      <div className="settings-row">
        <button type="button" onClick={() => setTest(toggleTest)}>
          {test.testing ? 'Stop testing' : 'Test the hold time'}
        </button>
      </div>
      {line && (
        <div className="settings-help" role="status">
          {line}
        </div>
      )}
    </>
  );
}
