// The mascot window: the figure, and the home of the session.
import { useEffect, useRef, useState, type MouseEvent, type PointerEvent } from 'react';
import type { Host } from '../../host';
import { INITIAL_SESSION, type SessionModel } from '../../session/model';
import { useAnimationsEnabled } from '../animations';
import { DragTracker } from './dragTracker';
import { lookFor, settingsOpenFrom } from './look';
import { MascotFigure } from './MascotFigure';
import type { MascotSession, SessionFactory } from './session';
import { setupIsComplete } from './setupDecision';

const ignore = () => undefined;

export function MascotPage({ host, createSession }: { host: Host; createSession: SessionFactory }) {
  const sessionRef = useRef<MascotSession | null>(null);
  sessionRef.current ??= createSession(host);
  const session = sessionRef.current;
  const [model, setModel] = useState<SessionModel>(session.model ?? INITIAL_SESSION);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const animations = useAnimationsEnabled(host);
  const tracker = useRef(new DragTracker());

  useEffect(() => {
    host.invoke('get_setup_state').then(
      (state) => {
        if (setupIsComplete(state)) {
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
    const handlers: [string, (payload: unknown) => void][] = [
      ['app:event', (p) => session.handleAppEvent(p)],
      ['hotkey:summon', () => session.dispatch({ type: 'SUMMON' })],
      ['stt:partial', (p) => session.handleSttPartial(p)],
      ['stt:final', (p) => session.handleSttFinal(p)],
      ['stt:final-progress', (p) => session.handleFinalProgress(p)],
      ['audio:error', (p) => session.handleAudioError(p)],
      ['tray:toggle', () => session.toggleChat()],
      ['tray:about', () => session.openAbout()],
      ['app:settings-open', (p) => setSettingsOpen(settingsOpenFrom(p))],
    ];
    const offs = handlers.map(([event, handle]) => host.listen(event, (e) => live && handle(e.payload)));
    Promise.all(offs)
      .then(() => host.invoke<boolean>('take_launch_summon'))
      .then((summon) => {
        if (live && summon === true) session.dispatch({ type: 'SUMMON' });
      })
      .catch(ignore);
    return () => {
      live = false;
      unsubscribe();
      for (const off of offs) void off.then((f) => f());
    };
  }, [host, session]);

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
