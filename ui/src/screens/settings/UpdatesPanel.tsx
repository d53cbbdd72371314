// The updates panel: check on request, download and verify, hand over to the installer.
import { useEffect, useRef, useState } from 'react';
import type { Host } from '../../host';
import { failureText } from '../../helpers/format';
import {
  availableDetail,
  busy,
  downloadingLine,
  progressPercent,
  readyLine,
  resultLine,
  type UpdateCheck,
  type UpdatePanelState,
  type UpdateProgress,
} from './updates';

export function UpdatesPanel({ host, version }: { host: Host; version: string | null }) {
  const [state, setState] = useState<UpdatePanelState>({ kind: 'idle' });
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [installing, setInstalling] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  // Answers that arrive after the panel is gone are dropped.
  const set = (next: UpdatePanelState) => live.current && setState(next);

  const check = () => {
    set({ kind: 'checking' });
    host.invoke('check_for_update').then(
      (c) => set({ kind: 'result', check: c }),
      (e) => set({ kind: 'error', message: failureText(e) }),
    );
  };

  const download = async (c: UpdateCheck) => {
    setProgress(null);
    set({ kind: 'downloading', check: c });
    const off = await host.listen('update:progress', (e) => live.current && setProgress(e.payload));
    try {
      await host.invoke('download_update');
      set({ kind: 'ready', check: c });
    } catch (e) {
      set({ kind: 'error', message: failureText(e) });
    } finally {
      off();
    }
  };

  const install = () => {
    setInstalling(true);
    host.invoke('install_update').catch((e: unknown) => {
      if (!live.current) return;
      setInstalling(false);
      set({ kind: 'error', message: failureText(e) });
    });
  };

  const openPage = (url: string) =>
    host.invoke('open_release_page', { url }).catch((e: unknown) => set({ kind: 'error', message: failureText(e) }));

  const percent = progressPercent(progress);
  return (
    <fieldset className="settings-group">
      <legend>Updates</legend>
      <div className="settings-row">
        {version !== null && <span>You have Kavo {version}.</span>}
        <button type="button" disabled={busy(state)} onClick={check}>
          {state.kind === 'checking' ? 'Checking…' : 'Check for updates'}
        </button>
      </div>
      <div className="settings-help">
        Only checks when you ask. It looks at Kavo's public releases on GitHub; nothing about you is sent.
      </div>
      {state.kind === 'result' && resultLine(state.check) && <div className="settings-help">{resultLine(state.check)}</div>}
      {state.kind === 'result' && state.check.status === 'available' && (
        <div className="update-available" role="status">
          <div>
            <strong>
              Kavo {state.check.latest} is available
            </strong>
            {availableDetail(state.check)}
          </div>
          {state.check.notes && <div className="update-notes">{state.check.notes}</div>}
          {state.check.installable ? (
            <button type="button" onClick={() => void download(state.check)}>
              Download and install
            </button>
          ) : (
            <>
              <div className="settings-help">{state.check.reason}</div>
              <button type="button" onClick={() => void openPage((state.check as { page_url: string }).page_url)}>
                Open the release page
              </button>
            </>
          )}
        </div>
      )}
      {state.kind === 'downloading' && (
        <div>
          {/* Without a value the bar slides: the size is not known yet. */}
          <progress aria-label="Update download" max={100} value={percent ?? undefined} />
          <div className="settings-help">{downloadingLine(state.check, percent)}</div>
          <button
            type="button"
            onClick={() =>
              void host.invoke('cancel_update_download').catch((e: unknown) => set({ kind: 'error', message: failureText(e) }))
            }
          >
            Cancel
          </button>
        </div>
      )}
      {state.kind === 'ready' && (
        <div className="settings-row">
          <span>{readyLine(state.check)}</span>
          <button type="button" disabled={installing} onClick={install}>
            {installing ? 'Opening the installer…' : 'Install now'}
          </button>
        </div>
      )}
      {state.kind === 'error' && (
        <div className="settings-error" role="alert">
          {state.message}
        </div>
      )}
    </fieldset>
  );
}
