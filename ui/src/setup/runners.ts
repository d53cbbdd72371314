// What each setup step does: whether its goal is already reached, and how to
// reach it. The walk (walk.ts) decides when a runner is used.
import { RateMeter } from '../helpers/rateMeter';
import type { DownloadUpdate, HardwareProfile, PullProgress, SetupApi, TierChoice } from './api';
import { OLLAMA_INSTALLER_ID } from './api';
import type { SetupStepId } from './state';

export interface SetupProgress {
  label: string;
  received: number;
  total: number | null;
  bytesPerSecond: number | null;
  finishing?: boolean;
}

export interface StepContext {
  api: SetupApi;
  tier: TierChoice;
  hardware: HardwareProfile;
  repair: boolean;
  report: (progress: SetupProgress | null) => void;
  now: () => number;
  /** Fails with the cancellation sentence once Cancel was pressed in this run of the step. */
  stopIfCancelled: () => void;
}

export interface StepRunner {
  id: Exclude<SetupStepId, 'welcome'>;
  detect(ctx: StepContext): Promise<boolean>;
  run(ctx: StepContext): Promise<void>;
}

export const OLLAMA_DID_NOT_START = 'Ollama did not start. Please try again.';
export const MIC_TURNED_OFF =
  "Microphone access is turned off for Kavo. Turn it on in your system's privacy settings (macOS: System Settings > Privacy & Security > Microphone; Windows: Settings > Privacy > Microphone), then press Try again.";
export const MIC_NO_ANSWER = 'No answer to the microphone question yet. Press Try again.';
export const ACCESSIBILITY_MISSING =
  'Kavo still needs Accessibility permission to notice when you hold K. Turn Kavo on in System Settings > Privacy & Security > Accessibility, then press Try again. If Kavo already looks switched on there, select it, remove it with the − button, and press Try again. Or skip this and use Cmd+Shift+K instead.';

const PHASE_LABELS: Record<string, string> = {
  unpacking: 'Unpacking',
  verifying: 'Checking it is genuine',
  installing: 'Installing',
};

/** Turns a download's updates into progress reports with a rate; a phase or a full transfer is "finishing". */
export function downloadReporter(ctx: StepContext, label: string): (u: DownloadUpdate) => void {
  const meter = new RateMeter();
  return ({ received, total, phase }) => {
    if (phase !== null || (typeof total === 'number' && total > 0 && received >= total)) {
      const phaseLabel = (phase !== null && PHASE_LABELS[phase]) || 'Finishing up';
      ctx.report({ label: `${phaseLabel}: ${label.toLowerCase()}`, received, total: null, bytesPerSecond: null, finishing: true });
    } else {
      ctx.report({ label, received, total, bytesPerSecond: meter.add(ctx.now(), received) });
    }
  };
}

export function pullStatusLabel(status: string): string {
  if (status.startsWith('pulling manifest')) return 'Contacting the model library';
  if (status.startsWith('pulling')) return 'Downloading the language model';
  if (status.startsWith('verifying')) return 'Checking it is genuine';
  if (status.startsWith('writing manifest')) return 'Finishing up';
  if (status === 'success') return 'Done';
  return status.charAt(0).toUpperCase() + status.slice(1);
}

/** Runs `work` while `listen` feeds progress; stops listening however it ends. */
async function listening(stop: () => void, work: () => Promise<void>): Promise<void> {
  try {
    await work();
  } finally {
    stop();
  }
}

async function runOllama(ctx: StepContext): Promise<void> {
  const { api } = ctx;
  let status = await api.ollamaStatus();
  if (status.state === 'missing') {
    const stop = api.onDownloadProgress(OLLAMA_INSTALLER_ID, downloadReporter(ctx, 'Downloading Ollama'));
    await listening(stop, () => api.ollamaInstall());
    status = await api.ollamaStatus();
  }
  if (status.state === 'installed') {
    ctx.report({ label: 'Starting Ollama', received: 0, total: null, bytesPerSecond: null });
    await api.ollamaStart();
    status = await api.ollamaStatus();
  }
  if (status.state !== 'running') throw new Error(OLLAMA_DID_NOT_START);
}

export async function ensureOllamaRunning(ctx: StepContext): Promise<void> {
  if ((await ctx.api.ollamaStatus()).state !== 'running') await runOllama(ctx);
}

function pullReporter(ctx: StepContext): (p: PullProgress) => void {
  const meter = new RateMeter();
  return (p) => {
    const total = typeof p.total === 'number' ? p.total : null;
    const received = typeof p.completed === 'number' ? p.completed : 0;
    ctx.report({
      label: pullStatusLabel(p.status),
      received,
      total,
      bytesPerSecond: total !== null ? meter.add(ctx.now(), received) : null,
      finishing: total === null,
    });
  };
}

function installedIds(models: { id: string; installed: boolean }[]): Set<string> {
  return new Set(models.filter((m) => m.installed).map((m) => m.id));
}

export const RUNNERS: readonly StepRunner[] = [
  {
    id: 'ollama',
    detect: async ({ api }) => (await api.ollamaStatus()).state === 'running',
    run: runOllama,
  },
  {
    id: 'llm',
    detect: async ({ api, repair, tier }) =>
      !repair && (await api.ollamaStatus()).state === 'running' && (await api.ollamaHas(tier.llm_tag)),
    run: async (ctx) => {
      await ensureOllamaRunning(ctx);
      ctx.stopIfCancelled();
      const stop = ctx.api.onPullProgress(pullReporter(ctx));
      await listening(stop, () => ctx.api.ollamaPull(ctx.tier.llm_tag));
    },
  },
  {
    id: 'stt',
    detect: async ({ api, repair, tier }) => {
      if (repair) return false;
      const installed = installedIds(await api.listModels());
      return installed.has(tier.stt_stream_model_id) && installed.has(tier.stt_final_model_id);
    },
    run: async (ctx) => {
      const { api, tier, repair } = ctx;
      const installed = installedIds(await api.listModels());
      const models: [string, string][] = [
        [tier.stt_stream_model_id, 'Live speech model'],
        [tier.stt_final_model_id, 'Accuracy model'],
      ];
      for (const [id, label] of models) {
        if (installed.has(id) && !repair) continue;
        ctx.stopIfCancelled();
        const stop = api.onDownloadProgress(id, downloadReporter(ctx, label));
        await listening(stop, () => api.downloadModel(id, repair));
      }
    },
  },
  {
    id: 'microphone',
    detect: async ({ api }) => (await api.micStatus()) === 'authorized',
    run: async ({ api }) => {
      const answer = await api.micRequest();
      if (answer === 'denied' || answer === 'restricted') throw new Error(MIC_TURNED_OFF);
      if (answer === 'not-determined') throw new Error(MIC_NO_ANSWER);
    },
  },
  {
    id: 'summon',
    detect: async ({ api, hardware }) => hardware.os === 'macos' && (await api.hotkeyStatus()).accessibility,
    run: async ({ api, hardware }) => {
      if (hardware.os !== 'macos') return;
      if (!(await api.hotkeyStatus()).accessibility) {
        await api.hotkeyRequest();
        if (!(await api.hotkeyStatus()).accessibility) throw new Error(ACCESSIBILITY_MISSING);
      }
      await api.useHoldK();
    },
  },
];

export function runnerFor(step: SetupStepId): StepRunner | undefined {
  return RUNNERS.find((r) => r.id === step);
}
