// Whether the stored setup state says every step is done: consent given and
// all six steps "done"; anything unreadable counts as not done.
const STEPS = ['welcome', 'ollama', 'llm', 'stt', 'microphone', 'summon'] as const;

export function setupIsComplete(value: unknown): boolean {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as { consent?: unknown; steps?: unknown };
  if (v.consent !== true || typeof v.steps !== 'object' || v.steps === null) return false;
  const steps = v.steps as Record<string, unknown>;
  return STEPS.every((s) => steps[s] === 'done');
}
