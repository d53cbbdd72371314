// Every command the pages call, with its arguments and answer, and every event
// they send or hear, with its payload: the page-side mirror of the native
// command table (a test keeps the names equal).
import type {
  HardwareProfile,
  HotkeyPermissions,
  MicAnswer,
  ModelListing,
  OllamaStatus,
  PullProgress,
  TierSelection,
} from './setup/api';
import type { LlmOption, Microphone, Settings } from './screens/settings/form';
import type { UpdateCheck, UpdateProgress } from './screens/settings/updates';
import type { Notice } from './screens/chat/chatLogic';
import type { SessionState } from './session/model';
import type { ChatView, ProcessingError, ProcessingProgress, PromptResult } from './session/ports';
import type { TranscriptSnapshot } from './session/transcript';

/** A command's argument record and answer; only the types are used. */
export interface CommandSpec<A, R> {
  readonly args: A;
  readonly answer: R;
}
type NoArgs = Record<string, never>;
const spec = <A = NoArgs, R = void>() => ({}) as CommandSpec<A, R>;

export const COMMANDS = {
  quit_app: spec(),

  get_settings: spec<NoArgs, Settings>(),
  set_settings: spec<{ settings: unknown }, Settings>(),
  reset_everything: spec<NoArgs, Settings>(),
  get_vocabulary: spec<NoArgs, string[]>(),
  set_vocabulary: spec<{ words: string[] }, string[]>(),
  add_vocabulary: spec<{ word: string }, unknown>(),
  vocabulary_import: spec<{ path: string }, string[]>(),
  vocabulary_export: spec<{ path: string }>(),
  get_savings: spec<NoArgs, unknown>(),
  savings_record: spec<{ tokensIn: number; tokensOut: number }, unknown>(),

  get_hardware_profile: spec<NoArgs, HardwareProfile>(),
  select_model_tier: spec<NoArgs, TierSelection>(),
  llm_options_list: spec<NoArgs, LlmOption[]>(),
  list_models: spec<NoArgs, ModelListing[]>(),
  download_model: spec<{ id: string; force: boolean }>(),
  cancel_download: spec<{ id: string }>(),

  audio_start: spec(),
  audio_stop: spec(),
  audio_clear: spec(),
  audio_list_devices: spec<NoArgs, Microphone[]>(),
  stt_start: spec(),
  stt_stop: spec(),
  final_pass_run: spec<NoArgs, unknown>(),

  ollama_status: spec<NoArgs, OllamaStatus>(),
  ollama_start: spec<NoArgs, unknown>(),
  ollama_install: spec<{ consent: boolean }>(),
  ollama_pull: spec<{ tag: string }>(),
  ollama_cancel_pull: spec<{ tag: string }>(),
  ollama_list: spec<NoArgs, unknown>(),
  ollama_has: spec<{ tag: string }, boolean>(),

  show_chat: spec(),
  focus_chat: spec(),
  hide_chat: spec(),
  show_context_menu: spec(),

  attachment_from_path: spec<{ path: string }, unknown>(),
  attachment_from_bytes: spec<NoArgs, unknown>(),

  get_notice: spec<NoArgs, Notice | null>(),
  summon_capture_start: spec(),
  summon_capture_end: spec(),
  summon_set_paused: spec<{ paused: boolean }>(),
  take_launch_summon: spec<NoArgs, boolean>(),
  summon_listener_ensure: spec(),

  get_setup_state: spec<NoArgs, unknown>(),
  save_setup_state: spec<{ state: unknown }>(),
  setup_mock_enabled: spec<NoArgs, boolean>(),
  hotkey_permission_status: spec<NoArgs, HotkeyPermissions>(),
  mic_permission_status: spec<NoArgs, MicAnswer>(),
  open_permission_settings: spec(),
  hotkey_request_permission: spec(),
  mic_request_permission: spec<NoArgs, MicAnswer>(),
  check_for_update: spec<NoArgs, UpdateCheck>(),
  download_update: spec(),
  cancel_update_download: spec(),
  install_update: spec(),
  open_release_page: spec<{ url: string }>(),
} as const;

/** The framework's own commands that the pages call. */
export const FRAMEWORK_COMMANDS = {
  'plugin:event|emit': spec<{ event: string; payload: unknown }>(),
  'plugin:event|emit_to': spec<{ target: string; event: string; payload: unknown }>(),
  'plugin:window|start_dragging': spec(),
  'plugin:app|version': spec<NoArgs, string>(),
  'plugin:autostart|enable': spec(),
  'plugin:autostart|disable': spec(),
  'plugin:autostart|is_enabled': spec<NoArgs, boolean>(),
  'plugin:dialog|open': spec<{ options: { multiple?: boolean; filters?: DialogFilter[] } }, string | null>(),
  'plugin:dialog|save': spec<{ options: { defaultPath?: string; filters?: DialogFilter[] } }, string | null>(),
  'plugin:dialog|message': spec<{ message: string; options: { title?: string } }>(),
  // Makes a request, then adds its body piece by piece; answers the request's id.
  'plugin:http|fetch': spec<
    { method: string; url: string; headers: [string, string][]; bodyBytes: number } | { rid: number; body: string },
    number
  >(),
  'plugin:http|fetch_send': spec<
    { rid: number },
    { status: number; statusText: string; url: string; headers: [string, string][] }
  >(),
  'plugin:http|fetch_read_body': spec<{ rid: number }, { data: string; done: boolean }>(),
  'plugin:http|fetch_cancel': spec<{ rid: number }>(),
  'plugin:http|fetch_cancel_body': spec<{ rid: number }>(),
} as const;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

type AllCommands = typeof COMMANDS & typeof FRAMEWORK_COMMANDS;
export type CommandName = keyof AllCommands;
export type ArgsOf<K extends CommandName> = AllCommands[K]['args'];
export type AnswerOf<K extends CommandName> = AllCommands[K]['answer'];

/** Event names and their payloads; payloads from outside are still checked where they are read. */
export interface Events {
  'app:event': object;
  'app:state': { state: SessionState; editing: boolean };
  'app:view': { view: ChatView };
  'app:transcript': TranscriptSnapshot;
  'app:notice': Notice | null;
  'app:progress': ProcessingProgress | null;
  'app:result': PromptResult | null;
  'app:error': ProcessingError | null;
  'app:attachments-clear': null;
  'app:settings-open': unknown;
  'settings:changed': unknown;
  'update:progress': UpdateProgress;
  'hotkey:summon': unknown;
  'stt:partial': unknown;
  'stt:final': unknown;
  'stt:final-progress': unknown;
  'audio:error': unknown;
  'tray:toggle': unknown;
  'tray:about': unknown;
  'ollama:pull': PullProgress;
  'download:progress': unknown;
  'drag-drop:enter': unknown;
  'drag-drop:over': unknown;
  'drag-drop:leave': unknown;
  'drag-drop:drop': unknown;
}
export type EventName = keyof Events;
