// The pages' view of the `animations` setting (group `appearance`): on unless
// the settings say exactly false.
import { useEffect, useState } from 'react';
import type { Host } from '../host';

export function animationsFrom(settings: unknown): boolean {
  if (typeof settings !== 'object' || settings === null) return true;
  const appearance = (settings as { appearance?: unknown }).appearance;
  if (typeof appearance !== 'object' || appearance === null) return true;
  return (appearance as { animations?: unknown }).animations !== false;
}

/** True at start; set from `get_settings`, then from every `settings:changed`. */
export function useAnimationsEnabled(host: Host): boolean {
  const [enabled, setEnabled] = useState(true);
  useEffect(() => {
    let live = true;
    host.invoke('get_settings').then(
      (s) => live && setEnabled(animationsFrom(s)),
      () => undefined,
    );
    const off = host.listen('settings:changed', (e) => live && setEnabled(animationsFrom(e.payload)));
    return () => {
      live = false;
      void off.then((f) => f());
    };
  }, [host]);
  return enabled;
}
