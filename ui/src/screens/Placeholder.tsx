import { useEffect, useState } from 'react';
import type { Host } from '../host';

const WATCHED = ['hotkey:summon', 'settings:changed', 'tray:toggle', 'tray:about', 'app:notice'];

/** A stand-in screen for both windows: it shows which window it is and the native events it received. */
export function Placeholder({ host }: { host: Host }) {
  const [events, setEvents] = useState<string[]>([]);
  const [version, setVersion] = useState('');

  useEffect(() => {
    const offs = WATCHED.map((name) => host.listen(name, (e) => setEvents((prev) => [...prev, e.event])));
    host.version().then(setVersion, () => setVersion('unknown'));
    return () => offs.forEach((off) => void off.then((f) => f()));
  }, [host]);

  return (
    <main data-window={host.windowLabel()}>
      <h1>Kavo</h1>
      <p>
        Window: <span id="label">{host.windowLabel()}</span> · version <span id="version">{version}</span>
      </p>
      <ul id="events">
        {events.map((e, i) => (
          <li key={i}>{e}</li>
        ))}
      </ul>
    </main>
  );
}
