import { useEffect, useRef, useState } from 'react';

const COPY_LABEL_MS = 1500;

/**
 * Copies text and reports "Copied" or the failure label ("Could not copy" unless given)
 * until 1.5 s after the last press.
 */
export function useCopy(label: string, failedLabel = 'Could not copy'): [string, (text: string) => void] {
  const [shown, setShown] = useState(label);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = (text: string) => {
    const report = (ok: boolean) => {
      setShown(ok ? 'Copied' : failedLabel);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setShown(label), COPY_LABEL_MS);
    };
    let pending: Promise<void>;
    try {
      pending = navigator.clipboard.writeText(text);
    } catch {
      pending = Promise.reject(new Error('no clipboard'));
    }
    pending.then(
      () => report(true),
      () => report(false),
    );
  };
  return [shown, copy];
}
