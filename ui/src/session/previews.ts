// The attachment previews that travel from the chat window to the controller.
import type { AttachmentPreview } from '../pipeline/attachments';
import { PREVIEW_LIMIT } from '../pipeline/attachments';
import { isRecord } from '../helpers/text';

const MAX_ITEMS = 10;
const NAME_LIMIT = 200;
const TYPE_LIMIT = 40;

/** Whatever the chat window sent, as at most ten well-formed previews within their limits. */
export function sanitizeAttachmentPreviews(items: unknown): AttachmentPreview[] {
  if (!Array.isArray(items)) return [];
  const out: AttachmentPreview[] = [];
  for (const item of items.slice(0, MAX_ITEMS)) {
    if (!isRecord(item) || typeof item.name !== 'string' || typeof item.type !== 'string') continue;
    const preview: AttachmentPreview = { name: item.name.slice(0, NAME_LIMIT), type: item.type.slice(0, TYPE_LIMIT) };
    if (typeof item.preview === 'string') preview.preview = item.preview.slice(0, PREVIEW_LIMIT);
    out.push(preview);
  }
  return out;
}

/** The chat window's attachments as it sends them in "ATTACHMENTS_SET". */
export function toAttachmentPreviews(
  attachments: readonly { name: string; type_label: string; text: string }[],
): AttachmentPreview[] {
  return attachments.map((a) => ({ name: a.name, type: a.type_label, preview: a.text.slice(0, PREVIEW_LIMIT) }));
}
