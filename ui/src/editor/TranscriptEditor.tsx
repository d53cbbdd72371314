// The transcript as the chat page shows it, with whole-text and one-word editing and the
// offer to remember a corrected word.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import type { Host } from '../host';
import type { SessionState } from '../session/model';
import type { TranscriptSnapshot } from '../session/transcript';
import type { EditAction, EditMode } from './wordEdit';
import {
  READ,
  RememberedWords,
  canEdit,
  hasContent,
  isEditState,
  saveWord,
  splitWords,
  wholeDraft,
  wordInputWidth,
} from './wordEdit';

/** Words added to the word list while this page lives, whatever view is shown. */
const pageRememberedWords = new RememberedWords();

export interface TranscriptEditorProps {
  snapshot: TranscriptSnapshot;
  state: SessionState;
  /** The controller's editing flag. */
  editing: boolean;
  /** The result's `tokensIn`, given in state result. */
  tokensIn?: number;
  /** Posts an action to the controller (`app:event`). */
  send: (action: EditAction) => void;
  host: Pick<Host, 'invoke'>;
  remembered?: RememberedWords;
}

export function TranscriptEditor({
  snapshot,
  state,
  editing,
  tokensIn,
  send,
  host,
  remembered = pageRememberedWords,
}: TranscriptEditorProps) {
  const [mode, setModeState] = useState<EditMode>(READ);
  const [offer, setOffer] = useState<string | null>(null);
  const modeRef = useRef<EditMode>(READ);
  const boxRef = useRef<HTMLDivElement>(null);
  const wasEditing = useRef(editing);

  const setMode = (next: EditMode) => {
    modeRef.current = next;
    setModeState(next);
  };

  const editable = canEdit(snapshot, state);
  const content = hasContent(snapshot);

  // The controller ended the edit, or the session moved on: back to reading, nothing sent.
  useEffect(() => {
    const ended = wasEditing.current && !editing;
    wasEditing.current = editing;
    if (ended || !isEditState(state)) setMode(READ);
  }, [editing, state]);

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (state === 'recording' && box) box.scrollTop = box.scrollHeight;
  }, [snapshot, state]);

  const open = (next: EditMode) => {
    if (!editable) return;
    setOffer(null);
    setMode(next);
    send({ type: 'EDIT_START' });
  };

  const close = () => {
    if (modeRef.current.kind === 'read') return;
    setMode(READ);
    send({ type: 'EDIT_END' });
  };

  const saveWhole = () => {
    const current = modeRef.current;
    if (current.kind !== 'whole') return;
    send({ type: 'TRANSCRIPT_SET_TEXT', text: current.draft });
    close();
  };

  const saveOneWord = (input: string) => {
    const current = modeRef.current;
    if (current.kind !== 'word') return;
    const outcome = saveWord(current, input);
    setMode(READ);
    for (const action of outcome.actions) send(action);
    if (outcome.offer !== null) setOffer(outcome.offer);
  };

  const answerOffer = (accept: boolean) => {
    const word = offer;
    setOffer(null);
    if (!accept || word === null) return;
    const added = remembered.take(word);
    if (added !== null) host.invoke('add_vocabulary', { word: added }).catch(() => undefined);
  };

  const onDraftKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Escape') close();
    else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      saveWhole();
    }
  };

  return (
    <div className="transcript-wrap">
      <div className="transcript-bar">
        {mode.kind === 'whole' ? (
          <>
            <button type="button" aria-label="Save edits" title="Save (Cmd/Ctrl+Enter)" onClick={saveWhole}>
              ✓
            </button>
            <button type="button" aria-label="Cancel editing" title="Cancel (Esc)" onClick={close}>
              ✕
            </button>
          </>
        ) : (
          <button
            type="button"
            aria-label="Edit transcript"
            title={editable ? 'Edit transcript' : 'You can edit once recording and processing are done'}
            disabled={!editable || mode.kind === 'word'}
            onClick={() => open({ kind: 'whole', draft: wholeDraft(snapshot) })}
          >
            ✎
          </button>
        )}
      </div>
      {mode.kind === 'whole' ? (
        <textarea
          className="transcript-editor"
          aria-label="Transcript"
          autoFocus
          value={mode.draft}
          onChange={(e) => setMode({ kind: 'whole', draft: e.target.value })}
          onKeyDown={onDraftKey}
        />
      ) : (
        <div className="transcript-box" ref={boxRef}>
          {snapshot.segments.map((segment) => (
            <span key={segment.id} className="transcript-final" data-segment-id={segment.id}>
              {splitWords(segment.text).map((word, index) =>
                mode.kind === 'word' && mode.segmentId === segment.id && mode.wordIndex === index ? (
                  <WordInput key={index} word={word} onSave={saveOneWord} onCancel={close} />
                ) : editable && mode.kind === 'read' ? (
                  <WordButton
                    key={index}
                    word={word}
                    onOpen={() => open({ kind: 'word', segmentId: segment.id, wordIndex: index, oldWord: word })}
                  />
                ) : (
                  <span key={index}>{word} </span>
                ),
              )}
            </span>
          ))}
          {snapshot.partial !== '' && <span className="transcript-partial">{snapshot.partial}</span>}
          {!content && <span className="transcript-empty">Press K and start talking.</span>}
        </div>
      )}
      {state === 'result' && content && tokensIn !== undefined && (
        <div className="token-note" title="Approximate: about 4 characters per token">
          ≈ {tokensIn} tokens as recorded
        </div>
      )}
      {offer !== null && (
        <div className="transcript-offer" role="status">
          Remember ‘{offer}’ for next time?{' '}
          <button type="button" onClick={() => answerOffer(true)}>
            Yes
          </button>
          <button type="button" onClick={() => answerOffer(false)}>
            No
          </button>
        </div>
      )}
    </div>
  );
}

function WordButton({ word, onOpen }: { word: string; onOpen: () => void }) {
  return (
    <>
      <button
        type="button"
        className="word"
        aria-label={`Edit word ${word}`}
        onDoubleClick={onOpen}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            onOpen();
          }
        }}
      >
        {word}
      </button>{' '}
    </>
  );
}

function WordInput({ word, onSave, onCancel }: { word: string; onSave: (v: string) => void; onCancel: () => void }) {
  const [value, setValue] = useState(word);
  return (
    <>
      <input
        className="word-input"
        aria-label={`Replace word ${word}`}
        autoFocus
        value={value}
        style={{ width: `${wordInputWidth(value)}ch` }}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            onSave(value);
          } else if (e.key === 'Escape') onCancel();
        }}
        onBlur={onCancel}
      />{' '}
    </>
  );
}
