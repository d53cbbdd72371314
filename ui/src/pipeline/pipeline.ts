// The prompt pipeline: stage 0, cleanup, analysis with its evidence check, rendering; a
// minimal prompt when a model answer stays unreadable.
import type { ChatLike } from './chatClient';
import type { AttachmentPreview } from './attachments';
import type { Analysis, CleanupAnswer } from './parse';
import type { CheckedAnalysis, DroppedList } from './evidence';
import { analysisMessages } from './analysis';
import { cleanupMessages, stripFillers } from './cleanup';
import { EmptyTranscriptError, throwIfAborted } from './errors';
import { checkEvidence } from './evidence';
import { parseAnalysisAnswer, parseCleanupAnswer } from './parse';
import { minimalPrompt, renderPrompt } from './render';
import { runWithRepair } from './repair';
import { analysisSchema, cleanupSchema } from './schemas';

export const GROWTH_FACTOR = 1.3;
export const GROWTH_ALLOWANCE = 30;

export const WARNINGS = {
  cleanupUnreadable: "The language model's cleanup answer could not be read, so a minimal prompt was made.",
  grew: 'The cleanup added too much text, so the original wording was used.',
  analysisUnreadable: "The language model's analysis could not be read, so a minimal prompt was made.",
  dropped: (count: number) =>
    `${count} detail(s) the model added could not be backed by your words and were left out.`,
} as const;

/** What `onStage` is told, as (stage name, data). */
export type StageArgs =
  | ['normalize', { clean_text: string }]
  | ['analyze', { analysis: CheckedAnalysis; dropped: DroppedList }]
  | ['render', { prompt: string }];

export interface PipelineInput {
  transcript: string;
  attachments?: readonly AttachmentPreview[];
  vocabulary?: readonly string[];
  llm: ChatLike;
  signal?: AbortSignal;
  onStage?: (...args: StageArgs) => void;
}

export interface PipelineResult {
  prompt: string;
  degraded: boolean;
  stage0_text: string;
  clean_text: string;
  analysis: CheckedAnalysis | null;
  dropped: DroppedList;
  warnings: string[];
}

export async function PromptPipeline(input: PipelineInput): Promise<PipelineResult> {
  const attachments = input.attachments ?? [];
  const { llm, signal } = input;
  const warnings: string[] = [];
  const notify = (...args: StageArgs) => input.onStage?.(...args);
  const degraded = (prompt: string, stage0: string, clean: string): PipelineResult => {
    notify('render', { prompt });
    return {
      prompt,
      degraded: true,
      stage0_text: stage0,
      clean_text: clean,
      analysis: null,
      dropped: { count: 0, items: [] },
      warnings,
    };
  };

  throwIfAborted(signal);
  const stage0 = stripFillers(input.transcript);
  if (stage0 === '') throw new EmptyTranscriptError();

  const cleanup = await runWithRepair<CleanupAnswer>(
    llm,
    cleanupMessages(stage0, input.vocabulary ?? []),
    cleanupSchema,
    parseCleanupAnswer,
    signal,
  );
  if (!cleanup.ok) {
    warnings.push(WARNINGS.cleanupUnreadable);
    return degraded(minimalPrompt(stage0, attachments), stage0, stage0);
  }
  let clean = cleanup.value.clean_text;
  if (clean.length > stage0.length * GROWTH_FACTOR + GROWTH_ALLOWANCE) {
    warnings.push(WARNINGS.grew);
    clean = stage0;
  }
  notify('normalize', { clean_text: clean });
  throwIfAborted(signal);

  const answer = await runWithRepair<Analysis>(
    llm,
    analysisMessages(clean, attachments),
    analysisSchema,
    parseAnalysisAnswer,
    signal,
  );
  if (!answer.ok) {
    warnings.push(WARNINGS.analysisUnreadable);
    return degraded(minimalPrompt(clean, attachments), stage0, clean);
  }
  const { analysis, dropped } = checkEvidence(answer.value, {
    transcript: input.transcript,
    stage0,
    clean,
    attachmentText: attachments.map((a) => a.preview ?? '').filter((p) => p !== ''),
  });
  if (dropped.count > 0) warnings.push(WARNINGS.dropped(dropped.count));
  notify('analyze', { analysis, dropped });
  throwIfAborted(signal);

  const prompt = renderPrompt(analysis, attachments);
  notify('render', { prompt });
  return { prompt, degraded: false, stage0_text: stage0, clean_text: clean, analysis, dropped, warnings };
}
