import { useEffect, useState } from 'react';
import { formatElapsed, stageItems, type ProcessingProgress } from './chatLogic';

export function ProcessingView({ progress }: { progress: ProcessingProgress | null }) {
  const [started] = useState(() => Date.now());
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setElapsed(Math.floor((Date.now() - started) / 1000)), 500);
    return () => clearInterval(timer);
  }, [started]);
  return (
    <div className="processing" aria-live="polite">
      <ul className="stages">
        {stageItems(progress).map((s) => (
          <li key={s.id} className={`stage stage-${s.status}`} aria-current={s.status === 'active' ? 'step' : undefined}>
            <span className="stage-mark">{s.mark}</span>
            {s.text}
          </li>
        ))}
        <li className="stage-elapsed">{formatElapsed(elapsed)}</li>
      </ul>
      {progress?.clean ? <p className="stage-clean">{progress.clean}</p> : null}
    </div>
  );
}
