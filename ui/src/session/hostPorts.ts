// The session controller's ports in the app: native commands and events through the host,
// the language model through the host's fetch proxy, the log on the page's console.
import { isRecord } from '../helpers/text';
import type { Host } from '../host';
import type { FetchLike } from '../pipeline/chatClient';
import { DEFAULT_BASE_URL, OllamaChatClient } from '../pipeline/chatClient';
import { PromptPipeline } from '../pipeline/pipeline';
import type {
  ModelPort,
  PublishPort,
  RecordingPort,
  SavingsPort,
  SessionPorts,
  WindowPort,
} from './ports';

/** What the ports use of the host; its fetch proxy is read as the chat client's fetch. */
export interface SessionHost {
  invoke: Host['invoke'];
  emit: Host['emit'];
  fetch: FetchLike;
}
type Invoke = SessionHost['invoke'];

export const LOG_PREFIX = '[controller] ';
export const KEEP_ALIVE = '10m';

/** The language model of the tier chosen for this computer, asked afresh every time. */
export async function chooseModelTag(invoke: Invoke): Promise<string> {
  const answer = await invoke('select_model_tier');
  if (isRecord(answer) && answer.result === 'tier' && typeof answer.llm_tag === 'string') return answer.llm_tag;
  const reason = isRecord(answer) && typeof answer.reason === 'string' ? answer.reason : '';
  throw new Error(reason !== '' ? reason : 'No language model suits this computer.');
}

/** The user's word list; a failed read counts as an empty list. */
async function vocabulary(invoke: Invoke): Promise<string[]> {
  try {
    const words = await invoke('get_vocabulary');
    return Array.isArray(words) ? words.filter((w): w is string => typeof w === 'string') : [];
  } catch {
    return [];
  }
}

export function windowPort(h: SessionHost): WindowPort {
  return {
    showChat: () => h.invoke('show_chat'),
    hideChat: () => h.invoke('hide_chat'),
    focusChat: () => h.invoke('focus_chat'),
  };
}

export function publishPort(h: SessionHost): PublishPort {
  return {
    broadcast: (state) => h.emit('app:state', state),
    broadcastTranscript: (snapshot) => h.emit('app:transcript', snapshot),
    broadcastProgress: (progress) => h.emit('app:progress', progress),
    broadcastResult: (result) => h.emit('app:result', result),
    broadcastError: (error) => h.emit('app:error', error),
    showNotice: (message) => h.emit('app:notice', { message, action: null }),
    showView: (view) => h.emit('app:view', { view }),
    clearAttachments: () => h.emit('app:attachments-clear'),
  };
}

export function recordingPort(h: SessionHost): RecordingPort {
  return {
    startAudio: () => h.invoke('audio_start'),
    stopAudio: () => h.invoke('audio_stop'),
    clearAudio: () => h.invoke('audio_clear'),
    startStt: () => h.invoke('stt_start'),
    stopStt: () => h.invoke('stt_stop'),
    runFinalPass: () => h.invoke('final_pass_run'),
  };
}

export function modelPort(h: SessionHost, fetch: FetchLike): ModelPort {
  return {
    async runPipeline(input) {
      const model = await chooseModelTag(h.invoke);
      const words = await vocabulary(h.invoke);
      const llm = new OllamaChatClient({ model, fetch });
      return PromptPipeline({ ...input, vocabulary: words, llm });
    },
    startOllama: () => h.invoke('ollama_start'),
    async warmModel() {
      const status = await h.invoke('ollama_status');
      if (!isRecord(status) || status.state !== 'running') return;
      const model = await chooseModelTag(h.invoke);
      const response = await fetch(`${DEFAULT_BASE_URL}/api/generate`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ model, keep_alive: KEEP_ALIVE }),
      });
      // Read to the end only so the request's native resources are released.
      await response.text().catch(() => '');
    },
  };
}

export function savingsPort(h: SessionHost): SavingsPort {
  return { recordSavings: (tokensIn, tokensOut) => h.invoke('savings_record', { tokensIn, tokensOut }) };
}

export function consoleLog(message: string): void {
  console.info(`${LOG_PREFIX}${message}`);
}

export interface HostPortOptions {
  /** Replaces the host's fetch proxy (tests, benchmarks). */
  fetch?: FetchLike;
  log?: (message: string) => void;
}

export function hostSessionPorts(h: SessionHost, options: HostPortOptions = {}): SessionPorts {
  return {
    window: windowPort(h),
    publish: publishPort(h),
    recording: recordingPort(h),
    model: modelPort(h, options.fetch ?? h.fetch),
    savings: savingsPort(h),
    log: options.log ?? consoleLog,
  };
}
