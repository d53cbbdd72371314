// What the chat page mounts: the transcript editor, the attachments area with the hook that
// keeps the page's list, and the attachment block for "Copy with attachment text".
export { TranscriptEditor } from './TranscriptEditor';
export type { TranscriptEditorProps } from './TranscriptEditor';
export { AttachmentArea } from './AttachmentArea';
export { useAttachments } from './useAttachments';
export type { Attachments, AttachmentHost } from './useAttachments';
export { attachmentBlock, isEditableTarget } from './attachments';
export type { EditAction } from './wordEdit';
export type { AttachmentsSet } from './attachmentStore';
