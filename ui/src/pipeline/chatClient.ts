// One chat request to the local model server's /api/chat, through an injected fetch (the
// host's native fetch proxy in the app).
import type { AnswerSchema } from './schemas';
import { isAbortError, LlmError } from './errors';
import { isRecord } from '../helpers/text';

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

export interface FetchInit {
  method: string;
  headers: Record<string, string>;
  body: string;
  signal?: AbortSignal;
}

/** What the client needs of a response; the standard Response satisfies it. */
export interface FetchResponse {
  status: number;
  ok: boolean;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

export type FetchLike = (url: string, init: FetchInit) => Promise<FetchResponse>;

export interface ChatRequest {
  messages: ChatMessage[];
  schema?: AnswerSchema;
  signal?: AbortSignal;
}

/** What the pipeline needs of a client; tests may pass their own. */
export interface ChatLike {
  chat(request: ChatRequest): Promise<string>;
}

export interface ChatClientOptions {
  model: string;
  fetch: FetchLike;
  baseUrl?: string;
  temperature?: number;
  numCtx?: number;
  keepAlive?: string;
}

export const DEFAULT_BASE_URL = 'http://127.0.0.1:11434';

function describeFailure(error: unknown): string {
  if (error instanceof Error) {
    // Node's fetch puts the socket's reason (ECONNREFUSED ...) in `cause`.
    const cause = (error as { cause?: unknown }).cause;
    const detail = cause instanceof Error && cause.message !== '' ? ` (${cause.message})` : '';
    return `${error.message}${detail}`;
  }
  return String(error);
}

async function failureMessage(response: FetchResponse): Promise<string> {
  let body = '';
  try {
    body = await response.text();
  } catch {
    body = '';
  }
  try {
    const parsed: unknown = JSON.parse(body);
    if (isRecord(parsed) && typeof parsed.error === 'string') return parsed.error;
  } catch {
    // not JSON: the body itself is the message
  }
  const trimmed = body.trim();
  return trimmed !== '' ? trimmed : `Ollama answered HTTP ${response.status}`;
}

export class OllamaChatClient implements ChatLike {
  readonly model: string;
  readonly baseUrl: string;
  readonly temperature: number;
  readonly numCtx: number;
  readonly keepAlive: string;
  private readonly fetchFn: FetchLike;

  constructor(options: ChatClientOptions) {
    this.model = options.model;
    this.fetchFn = options.fetch;
    this.baseUrl = (options.baseUrl ?? DEFAULT_BASE_URL).replace(/\/+$/, '');
    this.temperature = options.temperature ?? 0.1;
    this.numCtx = options.numCtx ?? 4096;
    this.keepAlive = options.keepAlive ?? '10m';
  }

  async chat(request: ChatRequest): Promise<string> {
    let response = await this.send(request.messages, request.schema, request.signal);
    if (response.status === 400 && request.schema !== undefined && request.schema !== 'json') {
      // The server could not use the schema; plain JSON mode is the next best thing. The
      // refused answer is read to its end so its connection can be reused.
      await response.text().catch(() => '');
      response = await this.send(request.messages, 'json', request.signal);
    }
    if (!response.ok) throw new LlmError(await failureMessage(response), response.status);
    const body = await response.json();
    if (isRecord(body) && typeof body.error === 'string') throw new LlmError(body.error);
    const message = isRecord(body) ? body.message : undefined;
    if (!isRecord(message) || typeof message.content !== 'string') {
      throw new LlmError("Ollama's answer had no message.");
    }
    return message.content;
  }

  private async send(
    messages: ChatMessage[],
    format: AnswerSchema | undefined,
    signal: AbortSignal | undefined,
  ): Promise<FetchResponse> {
    const body: Record<string, unknown> = {
      model: this.model,
      messages,
      stream: false,
      think: false,
      options: { temperature: this.temperature, num_ctx: this.numCtx },
      keep_alive: this.keepAlive,
    };
    if (format !== undefined) body.format = format;
    try {
      return await this.fetchFn(`${this.baseUrl}/api/chat`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        signal,
      });
    } catch (error) {
      if (isAbortError(error)) throw error;
      throw new LlmError(`Cannot reach Ollama: ${describeFailure(error)}`);
    }
  }
}
