// Asks the model once more when its answer cannot be read.
import type { ChatLike, ChatMessage } from './chatClient';
import type { AnswerSchema } from './schemas';
import { ParseError, throwIfAborted } from './errors';

export const REPAIR_MESSAGE =
  'Your previous answer was not valid JSON matching the required format. Reply again with ONLY the JSON object, with no other text.';

export type RepairOutcome<T> = { ok: true; value: T } | { ok: false; reason: string };

export async function runWithRepair<T>(
  client: ChatLike,
  messages: ChatMessage[],
  schema: AnswerSchema,
  reader: (text: string) => T,
  signal?: AbortSignal,
): Promise<RepairOutcome<T>> {
  throwIfAborted(signal);
  const first = await client.chat({ messages, schema, signal });
  try {
    return { ok: true, value: reader(first) };
  } catch (error) {
    if (!(error instanceof ParseError)) throw error;
  }
  throwIfAborted(signal);
  const repair: ChatMessage[] = [
    ...messages,
    { role: 'assistant', content: first },
    { role: 'user', content: REPAIR_MESSAGE },
  ];
  const second = await client.chat({ messages: repair, schema, signal });
  try {
    return { ok: true, value: reader(second) };
  } catch (error) {
    if (error instanceof ParseError) return { ok: false, reason: error.message };
    throw error;
  }
}
