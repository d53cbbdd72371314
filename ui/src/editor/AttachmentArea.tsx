// The attachments area under the chat body: the drop overlay, error lines and chips.
import { formatAttachmentSize } from './attachments';
import type { Attachments } from './useAttachments';

export interface AttachmentAreaProps {
  /** What `useAttachments` gives the chat page. */
  attachments: Attachments;
}

export function AttachmentArea({ attachments }: AttachmentAreaProps) {
  const { items, errors, dragging, store } = attachments;
  return (
    <>
      {dragging && (
        <div className="drop-overlay" role="status">
          Drop files to attach them
        </div>
      )}
      {errors.map((error) => (
        <div key={error.id} className="attachment-error" role="alert">
          <span>{error.message}</span>
          <button type="button" aria-label="Dismiss" onClick={() => store.dismiss(error.id)}>
            ×
          </button>
        </div>
      ))}
      {items.length > 0 && (
        <ul className="attachment-chips" aria-label="Attachments">
          {items.map((item) => (
            <li key={item.id} className="chip">
              <span className="chip-name" title={item.name}>
                {item.name}
              </span>
              <span className="chip-meta">
                {item.type} · {formatAttachmentSize(item.size)}
                {item.truncated ? ' · cut' : ''}
              </span>
              <button
                type="button"
                className="chip-remove"
                aria-label={`Remove ${item.name}`}
                onClick={() => store.remove(item.id)}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
