import type { Notice } from './chatLogic';

export function NoticeBar({ notice, onFix, onDismiss }: { notice: Notice; onFix: () => void; onDismiss: () => void }) {
  return (
    <div className="chat-notice" role="alert">
      <span>{notice.message}</span>
      {notice.action === 'fix-permissions' && (
        <button type="button" onClick={onFix}>
          Fix
        </button>
      )}
      <button type="button" aria-label="Dismiss" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
