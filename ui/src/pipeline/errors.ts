// Failures of the prompt pipeline, told apart by name.

export class LlmError extends Error {
  override name = 'LlmError';
  /** The HTTP status; absent when the failure came without one. */
  declare readonly status?: number;

  constructor(message: string, status?: number) {
    super(message);
    if (status !== undefined) this.status = status;
  }
}

/** A model answer that could not be read as the expected JSON. */
export class ParseError extends Error {
  override name = 'ParseError';
}

export class EmptyTranscriptError extends Error {
  override name = 'EmptyTranscriptError';

  constructor() {
    super('There is nothing to process: the transcript is empty.');
  }
}

export function abortError(): Error {
  const error = new Error('The operation was aborted.');
  error.name = 'AbortError';
  return error;
}

export function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

export function throwIfAborted(signal?: AbortSignal): void {
  if (signal?.aborted) throw abortError();
}
