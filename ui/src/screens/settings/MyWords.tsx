// "My words": the user's word list with add, edit, delete, import and export.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { Host } from '../../host';
import { failureText } from '../../helpers/format';
import { EXPORT_DIALOG, IMPORT_DIALOG, listWithAdded, listWithEdited, listWithout } from './words';

export function MyWords({ host, reload }: { host: Host; reload: number }) {
  const [words, setWords] = useState<string[]>([]);
  const [typed, setTyped] = useState('');
  const [editing, setEditingState] = useState<{ index: number; text: string } | null>(null);
  // Read by the field's handlers: a blur that follows Enter or Escape finds nothing left to save.
  const edit = useRef<{ index: number; text: string } | null>(null);
  const setEditing = (value: { index: number; text: string } | null) => {
    edit.current = value;
    setEditingState(value);
  };
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    host.invoke('get_vocabulary').then(
      (list) => live.current && setWords(list),
      () => undefined,
    );
    return () => {
      live.current = false;
    };
  }, [host, reload]);

  const run = async (op: () => Promise<void>) => {
    setError(null);
    try {
      await op();
    } catch (e) {
      if (live.current) setError(failureText(e));
    }
  };
  // `stored` runs once the answered list is shown; a refusal leaves everything as it was.
  const store = (list: string[], stored?: () => void) =>
    run(async () => {
      const answer = await host.invoke('set_vocabulary', { words: list });
      if (!live.current) return;
      setWords(answer);
      stored?.();
    });

  const add = () => {
    const list = listWithAdded(words, typed);
    if (!list) return;
    void store(list, () => setTyped(''));
  };
  const saveEdit = () => {
    const done = edit.current;
    if (!done) return;
    setEditing(null);
    void store(listWithEdited(words, done.index, done.text));
  };
  const editKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') saveEdit();
    if (e.key === 'Escape') {
      // Closing the field is all Escape does here: the chat's keys never hear it.
      e.preventDefault();
      e.stopPropagation();
      setEditing(null);
    }
  };
  const importWords = () =>
    run(async () => {
      const path = await host.dialog.open(IMPORT_DIALOG);
      if (path === null) return;
      const list = await host.invoke('vocabulary_import', { path });
      if (live.current) setWords(list);
    });
  const exportWords = () =>
    run(async () => {
      const path = await host.dialog.save(EXPORT_DIALOG);
      if (path !== null) await host.invoke('vocabulary_export', { path });
    });

  return (
    <fieldset className="settings-group">
      <legend>My words</legend>
      <div className="settings-help">Names and jargon Kavo should spell your way. They are used when the prompt is written.</div>
      <div className="settings-row">
        <input
          type="text"
          aria-label="New word"
          placeholder="Add a word or phrase"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && add()}
        />
        <button type="button" disabled={typed.trim() === ''} onClick={add}>
          Add
        </button>
      </div>
      {words.length === 0 ? (
        <div className="settings-help">No words yet.</div>
      ) : (
        <ul className="vocab-list" aria-label="My words">
          {words.map((word, i) => (
            <li key={`${i}:${word}`} className="settings-row">
              {editing?.index === i ? (
                <input
                  type="text"
                  aria-label={`Edit ${word}`}
                  autoFocus
                  value={editing.text}
                  onChange={(e) => setEditing({ index: i, text: e.target.value })}
                  onKeyDown={editKey}
                  onBlur={saveEdit}
                />
              ) : (
                <span className="vocab-word">{word}</span>
              )}
              <button type="button" aria-label={`Edit ${word}`} onClick={() => setEditing({ index: i, text: word })}>
                Edit
              </button>
              <button type="button" aria-label={`Delete ${word}`} onClick={() => void store(listWithout(words, i))}>
                Delete
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="settings-row">
        <button type="button" onClick={() => void importWords()}>
          Import…
        </button>
        <button type="button" disabled={words.length === 0} onClick={() => void exportWords()}>
          Export…
        </button>
      </div>
      {error && (
        <div className="settings-error" role="alert">
          {error}
        </div>
      )}
    </fieldset>
  );
}
