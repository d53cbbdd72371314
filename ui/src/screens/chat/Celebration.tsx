import { useEffect, type CSSProperties } from 'react';
import { MASCOT_PICTURE } from '../mascot/MascotFigure';
import { CELEBRATION_MS, CONFETTI_COUNT, confettiPiece, type PromptResult } from './chatLogic';

const fmt = (n: number) => n.toLocaleString();

export function Celebration({ result, still, onEnd }: { result: PromptResult; still: boolean; onEnd: () => void }) {
  useEffect(() => {
    const timer = setTimeout(onEnd, CELEBRATION_MS);
    return () => clearTimeout(timer);
  }, [onEnd]);
  return (
    <div className={`celebration${still ? ' celebration--still' : ''}`} role="status" aria-live="polite">
      {!still && (
        <div className="confetti" aria-hidden="true">
          {Array.from({ length: CONFETTI_COUNT }, (_, i) => {
            const p = confettiPiece(i);
            const style = {
              left: `${p.leftPercent}%`,
              background: p.colour,
              animationDelay: `${p.delayMs}ms`,
              animationDuration: `${p.fallMs}ms`,
              '--dx': `${p.dx}px`,
              '--rotate': `${p.rotateDeg}deg`,
            } as CSSProperties;
            return <span key={i} className={`confetti-piece${p.round ? ' confetti-piece--round' : ''}`} style={style} />;
          })}
        </div>
      )}
      <button type="button" className="celebration-card" onClick={onEnd}>
        <img className="celebration-mascot" src={MASCOT_PICTURE} alt="" />
        <span className="celebration-title">You saved ≈ {fmt(result.tokensSaved)} tokens by using Kavo</span>
        <span className="celebration-detail">
          ≈ {fmt(result.tokensIn)} as you said it → ≈ {fmt(result.tokensOut)} in the prompt
        </span>
      </button>
    </div>
  );
}
