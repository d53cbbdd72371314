import { useEffect, useRef, useState } from 'react';
import { usePacedAnimations } from '../pacedAnimations';
import { formatElapsed, stageItems, type ProcessingProgress } from './chatLogic';

export function ProcessingView({ progress }: { progress: ProcessingProgress | null }) {
  const [started] = useState(() => Date.now());
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setElapsed(Math.floor((Date.now() - started) / 1000)), 500);
    return () => clearInterval(timer);
  }, [started]);
  const items = stageItems(progress);
  // The active stage's pulsing mark: paced afresh when another stage becomes active.
  const stages = useRef<HTMLUListElement>(null);
  usePacedAnimations(stages, items.find((s) => s.status === 'active')?.id ?? '');
  return (
    <div className="processing" aria-live="polite">
      <ul className="stages" ref={stages}>
        {items.map((s) => (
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
