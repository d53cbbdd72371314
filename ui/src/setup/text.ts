// The wizard's texts made from data: the computer's facts, the install plan,
// the progress line and the details a user can copy for help.
import { formatRate, formatSize, hideUserFolders, percentOf } from '../helpers/format';
import type { HardwareProfile, ModelListing, TierChoice } from './api';
import type { SetupProgress } from './runners';

const GIB = 1024 ** 3;

const gib = (bytes: number) => Math.round(bytes / GIB);

export function hardwareFacts(h: HardwareProfile): string[] {
  const graphics =
    h.gpu.kind === 'apple-silicon'
      ? 'Apple Silicon'
      : h.gpu.kind === 'nvidia'
        ? `NVIDIA graphics (${formatSize(h.gpu.vram_bytes)})`
        : 'No dedicated graphics card';
  return [
    `${gib(h.ram_bytes)} GB memory`,
    `${h.cpu_cores} processor cores`,
    graphics,
    `${formatSize(h.free_disk_bytes)} free disk space`,
  ];
}

export function planFacts(tier: TierChoice, models: ModelListing[]): string[] {
  const size = (id: string) => models.find((m) => m.id === id)?.size_bytes ?? 0;
  const download = size(tier.llm_model_id) + size(tier.stt_stream_model_id) + size(tier.stt_final_model_id);
  return [
    `Language model: ${tier.llm_tag}`,
    'Speech models: live recognition and an accuracy pass',
    `About ${formatSize(download)} to download, ${formatSize(tier.installed_bytes)} on disk (you need at least ${formatSize(tier.disk_needed_bytes)} free)`,
  ];
}

/** The bar's percent: none while finishing or with no known total. */
export function progressPercent(progress: SetupProgress | null): number | null {
  if (!progress || progress.finishing) return null;
  return percentOf(progress.received, progress.total);
}

export function progressText(progress: SetupProgress): string {
  const percent = progressPercent(progress);
  let text = progress.label;
  if (progress.finishing) text += '…';
  if (percent !== null) text += ` · ${percent}%`;
  if (!progress.finishing && progress.total !== null) text += ` · ${formatSize(progress.received)} of ${formatSize(progress.total)}`;
  if (progress.bytesPerSecond !== null) text += ` · ${formatRate(progress.bytesPerSecond)}`;
  return text;
}

export function setupDetails(
  step: string,
  message: string,
  version: string | null,
  hardware: HardwareProfile | null,
  tierId: string | null,
): string {
  return [
    'Kavo setup details',
    `step: ${step}`,
    `error: ${hideUserFolders(message)}`,
    `app version: ${version ?? 'unknown'}`,
    hardware ? `system: ${hardware.os} ${hardware.arch}, ${gib(hardware.ram_bytes)} GB memory` : 'system: unknown',
    `model tier: ${tierId ?? 'unknown'}`,
  ].join('\n');
}
