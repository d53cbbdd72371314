import { forwardRef, useEffect, useImperativeHandle, useState, type DragEvent } from 'react';
import { recentEntries, REVEAL_TICK_MS, revealStep, tokenLine, type PromptResult } from './chatLogic';
import { useCopy } from './useCopy';

export interface ResultViewHandle {
  copy(): void;
}

function RecentCopy({ prompt }: { prompt: string }) {
  const [label, copy] = useCopy('Copy');
  return (
    <button type="button" className="copy-secondary" onClick={() => copy(prompt)}>
      {label}
    </button>
  );
}

export const ResultView = forwardRef<
  ResultViewHandle,
  { result: PromptResult; attachmentText: string | null; onRetry: () => void }
>(function ResultView({ result, attachmentText, onRetry }, ref) {
  const prompt = result.prompt;
  const [shown, setShown] = useState(0);
  const [copyLabel, copy] = useCopy('Copy');
  const [withLabel, copyWith] = useCopy('Copy with attachment text');
  useImperativeHandle(ref, () => ({ copy: () => copy(prompt) }));

  useEffect(() => {
    setShown(0);
    const step = revealStep(prompt.length);
    const timer = setInterval(() => {
      setShown((n) => {
        const next = Math.min(prompt.length, n + step);
        if (next >= prompt.length) clearInterval(timer);
        return next;
      });
    }, REVEAL_TICK_MS);
    return () => clearInterval(timer);
  }, [prompt, result.id]);

  const onDragStart = (e: DragEvent) => {
    e.dataTransfer.setData('text/plain', prompt);
    e.dataTransfer.effectAllowed = 'copy';
  };
  const recent = recentEntries(result);

  return (
    <div className="result">
      {result.degraded && (
        <p className="result-degraded" role="status">
          The language model's answer could not be used, so this is a basic prompt made from what you said. You can
          press K to try again.
        </p>
      )}
      <div
        className="result-card"
        aria-label="Prompt"
        title="Drag into any app to paste it there"
        draggable
        onDragStart={onDragStart}
      >
        {prompt.slice(0, shown)}
      </div>
      <div className="result-actions">
        <button type="button" className="copy-primary" title="Copy (C)" onClick={() => copy(prompt)}>
          {copyLabel}
        </button>
        {attachmentText !== null && (
          <button type="button" className="copy-secondary" onClick={() => copyWith(`${prompt}\n\n${attachmentText}`)}>
            {withLabel}
          </button>
        )}
        <button type="button" className="copy-secondary" onClick={onRetry}>
          Make it again
        </button>
        <span className="result-tokens" title="Approximate: about 4 characters per token">
          {tokenLine(result)}
        </span>
      </div>
      {recent.length > 0 && (
        <details className="result-recent">
          <summary>Recent ({recent.length})</summary>
          <ul>
            {recent.map((r, i) => (
              <li key={i}>
                <span className="recent-text">{r.line}</span>
                <RecentCopy prompt={r.prompt} />
              </li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
});
