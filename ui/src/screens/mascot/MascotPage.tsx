// The mascot window: the figure, and the home of the session.
import { useEffect, useRef, useState, type MouseEvent, type PointerEvent } from 'react';
import type { Host } from '../../host';
import type { SessionModel } from '../../session/model';
import { isSetupComplete, normalizeSetupState } from '../../setup/state';
import { useAnimationsEnabled } from '../animations';
import { DragTracker } from './dragTracker';
import { lookFor, settingsOpenFrom } from './look';
import { MascotFigure } from './MascotFigure';
import type { MascotSession } from './session';

const ignore = () => undefined;

export function MascotPage({ host, startSession }: { host: Host; startSession: (host: Host) => MascotSession }) {
  // The app's one session lives as long as this page.
  const sessionRef = useRef<MascotSession | null>(null);
  sessionRef.current ??= startSession(host);
  const session = sessionRef.current.controller;
  const [model, setModel] = useState<SessionModel>(() => session.model());
  const [settingsOpen, setSettingsOpen] = useState(false);
  const animations = useAnimationsEnabled(host);
  const tracker = useRef(new DragTracker());

  useEffect(() => {
    host.invoke('get_setup_state').then(
      (state) => {
        if (isSetupComplete(normalizeSetupState(state))) {
          session.setSetupComplete(true);
          void host.invoke('summon_listener_ensure').catch(ignore);
        } else {
          session.setSetupComplete(false);
          session.dispatch({ type: 'SETUP_START' });
        }
      },
      () => session.dispatch({ type: 'SETUP_START' }),
    );
  }, [host, session]);

  useEffect(() => {
    let live = true;
    const unsubscribe = session.subscribe((m) => live && setModel(m));
    // A launch summon may have moved the session on since the first render.
    setModel(session.model());
    const off = host.listen('app:settings-open', (e) => live && setSettingsOpen(settingsOpenFrom(e.payload)));
    return () => {
      live = false;
      unsubscribe();
      void off.then((f) => f());
    };
  }, [host, session]);

  useEffect(() => {
    const running = sessionRef.current;
    return () => running?.stop();
  }, []);

  const onPointerDown = (e: PointerEvent) => {
    if (e.button === 0) tracker.current.pressAt(e.screenX, e.screenY);
  };
  const onPointerMove = (e: PointerEvent) => {
    if (tracker.current.move(e.screenX, e.screenY) === 'drag-start') void host.startDragging().catch(ignore);
  };
  const onPointerUp = () => {
    if (tracker.current.release() === 'click') session.toggleChat();
  };
  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    void host.invoke('show_context_menu').catch(ignore);
  };

  return (
    <div
      className="mascot-root"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => tracker.current.cancel()}
      onContextMenu={onContextMenu}
    >
      <MascotFigure look={lookFor(model, settingsOpen)} still={!animations} />
    </div>
  );
}
