// Telling the user why a prompt run failed.
import { EmptyTranscriptError, LlmError } from '../pipeline/errors';
import type { ProcessingErrorKind } from './ports';

export const FAILURE_MESSAGES: Readonly<Record<ProcessingErrorKind, string>> = {
  unreachable: 'Kavo could not reach the language model (Ollama). Make sure Ollama is running.',
  'model-missing': 'The language model is not installed on this computer.',
  timeout: 'Making the prompt took too long and was stopped.',
  empty: 'There is nothing to turn into a prompt yet.',
  failed: 'Making the prompt failed.',
};

const UNREACHABLE_HINTS = ['cannot reach', 'connect', 'refused', 'failed to fetch'];

export function classifyFailure(failure: unknown, timedOut: boolean): ProcessingErrorKind {
  if (timedOut) return 'timeout';
  if (failure instanceof EmptyTranscriptError) return 'empty';
  if (failure instanceof LlmError) {
    const message = failure.message.toLowerCase();
    if (failure.status === 404 || message.includes('not found')) return 'model-missing';
    if (failure.status === undefined && UNREACHABLE_HINTS.some((hint) => message.includes(hint))) {
      return 'unreachable';
    }
  }
  return 'failed';
}
