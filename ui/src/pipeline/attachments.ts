/** What the chat window sends of an attachment: its name, type label and first characters. */
export interface AttachmentPreview {
  name: string;
  type: string;
  preview?: string;
}

export const PREVIEW_LIMIT = 1500;
