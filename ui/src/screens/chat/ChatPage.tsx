// The chat window: mirrors what the session publishes and sends the user's actions back.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Host } from '../../host';
import type { EventName, Events } from '../../protocol';
import type { SessionAction, SessionState } from '../../session/model';
import type { TranscriptSnapshot } from '../../session/transcript';
import { useAnimationsEnabled } from '../animations';
import { Celebration } from './Celebration';
import {
  celebrationAfter,
  keyAction,
  settingsOpenFlag,
  type ChatView,
  type Notice,
  type ProcessingError,
  type ProcessingProgress,
  type PromptResult,
} from './chatLogic';
import { ErrorPanel } from './ErrorPanel';
import { NoticeBar } from './NoticeBar';
import { ProcessingView } from './ProcessingView';
import { ResultView, type ResultViewHandle } from './ResultView';
import { AttachmentArea, TranscriptEditor, attachmentBlock, isEditableTarget, useAttachments } from '../../editor';
import type { SetupApi } from '../../setup/api';
import { hostSetupApi } from '../../setup/hostApi';
import { MockSetupApi } from '../../setup/mockApi';
import { saveRestartedSetup } from '../../setup/rerun';
import { SetupWizard } from '../../setup/SetupWizard';
import { AboutPage } from '../about/AboutPage';
import { SettingsScreen } from '../settings/SettingsScreen';

const ignore = () => undefined;
const VIEWS: readonly ChatView[] = ['chat', 'settings', 'about'];

function GearIcon() {
  return (
    <svg className="gear-icon" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
      <circle cx="8" cy="8" r="2.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
      <path
        d="M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4"
        stroke="currentColor"
        strokeWidth="1.5"
        strokeLinecap="round"
      />
    </svg>
  );
}

export function ChatPage({ host }: { host: Host }) {
  const [session, setSession] = useState<{ state: SessionState; editing: boolean }>({
    state: 'minimized',
    editing: false,
  });
  const [view, setView] = useState<ChatView>('chat');
  const [notice, setNotice] = useState<Notice | null>(null);
  const [progress, setProgress] = useState<ProcessingProgress | null>(null);
  const [result, setResult] = useState<PromptResult | null>(null);
  const [error, setError] = useState<ProcessingError | null>(null);
  const [transcript, setTranscript] = useState<TranscriptSnapshot>({ segments: [], partial: '' });
  const [celebration, setCelebration] = useState<{ seenId: number | null; due: PromptResult | null }>({
    seenId: null,
    due: null,
  });
  const [celebrated, setCelebrated] = useState<number | null>(null);
  const [setupApi, setSetupApi] = useState<SetupApi | null>(null);
  const animations = useAnimationsEnabled(host);
  const resultRef = useRef<ResultViewHandle>(null);

  const send = useCallback((action: SessionAction) => void host.emit('app:event', action).catch(ignore), [host]);
  // The editor and the attachments area send app events beyond the session's own actions.
  const sendAppEvent = useCallback((action: object) => void host.emit('app:event', action).catch(ignore), [host]);
  // Lives as long as the window, so the list survives the other views.
  const attachments = useAttachments(
    host,
    session.state === 'idle' || session.state === 'recording' || session.state === 'result',
    sendAppEvent,
  );

  useEffect(() => {
    let live = true;
    host.invoke('setup_mock_enabled').then(
      (mock) => live && setSetupApi(mock === true ? new MockSetupApi() : hostSetupApi(host)),
      () => live && setSetupApi(hostSetupApi(host)),
    );
    host.invoke('get_notice').then((n) => live && n && setNotice(n), ignore);
    const on = <K extends EventName>(event: K, handle: (p: Events[K]) => void) =>
      host.listen(event, (e) => live && handle(e.payload));
    const offs = [
      on('app:state', (p) => p && setSession(p)),
      on('app:view', (p) => p && VIEWS.includes(p.view) && setView(p.view)),
      on('app:transcript', (p) => p && setTranscript(p)),
      on('app:notice', setNotice),
      on('app:progress', setProgress),
      on('app:result', (r) => {
        setResult(r);
        setCelebration((c) => celebrationAfter(c, r));
      }),
      on('app:error', setError),
    ];
    Promise.all(offs).then(() => live && sendAppEvent({ type: 'SYNC' }), ignore);
    return () => {
      live = false;
      for (const off of offs) void off.then((f) => f());
    };
  }, [host, sendAppEvent]);

  const settingsOpen = settingsOpenFlag(view, session.state);
  useEffect(() => {
    void host.invoke('summon_set_paused', { paused: settingsOpen }).catch(ignore);
    void host.emitTo('mascot', 'app:settings-open', settingsOpen).catch(ignore);
  }, [host, settingsOpen]);

  const resultShown = view === 'chat' && session.state === 'result' && result !== null;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const editable = isEditableTarget(e.target);
      const action = keyAction(e, { editable, settingsOpen, resultShown });
      if (!action) return;
      if (!editable) e.preventDefault();
      if (action === 'copy') resultRef.current?.copy();
      else send({ type: action });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [send, settingsOpen, resultShown]);

  // Re-run setup (repair false) or download the models again (repair true).
  const onSetupRerun = useCallback(
    (repair: boolean) => {
      if (!setupApi) return;
      void saveRestartedSetup(setupApi, repair).then(() => {
        setView('chat');
        send({ type: 'SETUP_START' });
      });
    },
    [setupApi, send],
  );
  const finishSetup = useCallback(() => send({ type: 'SETUP_DONE' }), [send]);
  const endCelebration = useCallback(() => setCelebrated(celebration.due?.id ?? null), [celebration.due]);
  const celebrating =
    celebration.due !== null && celebration.due.id !== celebrated && session.state === 'result' && view === 'chat';
  const state = session.state;

  return (
    <div className="chat-root">
      <div className="chat-card">
        <div className="chat-grip" onPointerDown={(e) => e.button === 0 && void host.startDragging().catch(ignore)}>
          <div className="chat-grip-pill" />
        </div>
        {state === 'setup' && (
          <div className="chat-body" hidden={view !== 'chat'}>
            <SetupWizard api={setupApi} onFinished={finishSetup} onOpenAbout={() => setView('about')} />
          </div>
        )}
        {view === 'about' && (
          <div className="chat-body">
            <AboutPage host={host} onBack={() => setView('chat')} />
          </div>
        )}
        {view === 'settings' && (
          <div className="chat-body">
            <SettingsScreen
              host={host}
              onBack={() => setView('chat')}
              onAbout={() => setView('about')}
              onSetupRerun={onSetupRerun}
            />
          </div>
        )}
        {view === 'chat' && state !== 'setup' && (
          <>
            <div
              className="chat-header"
              onPointerDown={(e) =>
                e.button === 0 &&
                !(e.target as Element).closest('button') &&
                void host.startDragging().catch(ignore)
              }
            >
              <span className="chat-title">Kavo</span>
              <span className="chat-state">{state}</span>
              <button
                type="button"
                className="chat-info chat-icon-button"
                aria-label="Settings"
                title="Settings"
                onClick={() => setView('settings')}
              >
                <GearIcon />
              </button>
              <button type="button" className="chat-info" aria-label="About Kavo" title="About" onClick={() => setView('about')}>
                i
              </button>
            </div>
            {notice && notice.message !== error?.message && (
              <NoticeBar
                notice={notice}
                onFix={() => void host.invoke('open_permission_settings').catch(ignore)}
                onDismiss={() => setNotice(null)}
              />
            )}
            {state === 'processing' && <ProcessingView progress={progress} />}
            {state === 'idle' && error && (
              <ErrorPanel error={error} onRetry={() => send({ type: 'PROCESS_RETRY' })} onOpenSetup={() => onSetupRerun(true)} />
            )}
            <div className="chat-body">
              {state === 'result' && result && (
                <ResultView
                  ref={resultRef}
                  result={result}
                  attachmentText={attachments.items.length > 0 ? attachmentBlock(attachments.items) : null}
                  onRetry={() => send({ type: 'PROCESS_RETRY' })}
                />
              )}
              <TranscriptEditor
                snapshot={transcript}
                state={state}
                editing={session.editing}
                tokensIn={state === 'result' && result ? result.tokensIn : undefined}
                send={sendAppEvent}
                host={host}
              />
            </div>
            <AttachmentArea attachments={attachments} />
            <div className="chat-hint">
              {resultShown ? 'C = copy · K = next step · Esc = stop / hide' : 'K = next step · Esc = stop / hide'}
            </div>
            {celebrating && celebration.due && (
              <Celebration key={celebration.due.id} result={celebration.due} still={!animations} onEnd={endCelebration} />
            )}
          </>
        )}
      </div>
    </div>
  );
}
