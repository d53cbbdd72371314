import { describe, expect, it } from 'vitest';
import type { SessionAction, SessionEffect, SessionModel, SessionState } from './model';
import { reduceSession, SESSION_ACTION_TYPES } from './model';

const m = (state: SessionState, editing = false, hasTranscript = false): SessionModel => ({
  state,
  editing,
  hasTranscript,
});
const e = (...types: SessionEffect['type'][]): SessionEffect[] => types.map((type) => ({ type }) as SessionEffect);
const note = (message: string): SessionEffect => ({ type: 'notify', message });
const ALL: SessionState[] = ['setup', 'minimized', 'idle', 'recording', 'processing', 'result'];

type Case = [string, SessionModel, SessionAction, SessionModel | 'same', SessionEffect[]];

const cases: Case[] = [
  ['summon from minimized', m('minimized'), { type: 'SUMMON' }, m('idle'), e('showChat', 'focusChat')],
  ['summon while editing', m('result', true, true), { type: 'SUMMON' }, 'same', e('focusChat')],
  ['K starts recording', m('idle', false, true), { type: 'KEY_K' }, m('recording', false, true), e('startRecording')],
  ['K with text processes', m('recording', false, true), { type: 'KEY_K' }, m('processing', false, true), e('stopRecording', 'startProcessing')],
  ['K without text', m('recording'), { type: 'KEY_K' }, m('idle'), [{ type: 'stopRecording' }, note('Nothing heard')]],
  ['K in result clears first', m('result', false, true), { type: 'KEY_K' }, m('recording'), e('clearSession', 'startRecording')],
  ['K while editing idle', m('idle', true), { type: 'KEY_K' }, 'same', []],
  ['K while editing result', m('result', true, true), { type: 'KEY_K' }, 'same', []],
  ['K in processing', m('processing', false, true), { type: 'KEY_K' }, 'same', []],
  ['K in setup', m('setup'), { type: 'KEY_K' }, 'same', []],
  ['Esc ends editing only', m('result', true, true), { type: 'KEY_ESC' }, m('result', false, true), []],
  ['Esc stops recording, keeps text', m('recording', false, true), { type: 'KEY_ESC' }, m('idle', false, true), e('stopRecording')],
  ['Esc cancels processing', m('processing', false, true), { type: 'KEY_ESC' }, m('idle', false, true), e('cancelProcessing')],
  ['Esc from setup hides', m('setup'), { type: 'KEY_ESC' }, m('minimized'), e('hideChat')],
  ['Esc from result hides', m('result', false, true), { type: 'KEY_ESC' }, m('minimized', false, true), e('hideChat')],
  ['Esc when minimized', m('minimized'), { type: 'KEY_ESC' }, 'same', []],
  ['edit start in idle', m('idle'), { type: 'EDIT_START' }, m('idle', true), []],
  ['edit start in recording refused', m('recording'), { type: 'EDIT_START' }, 'same', []],
  ['edit start twice', m('idle', true), { type: 'EDIT_START' }, 'same', []],
  ['edit end', m('idle', true), { type: 'EDIT_END' }, m('idle'), []],
  ['setup start from minimized', m('minimized'), { type: 'SETUP_START' }, m('setup'), e('showChat', 'focusChat')],
  ['setup start while editing', m('result', true, true), { type: 'SETUP_START' }, m('setup', false, true), []],
  ['setup start while recording', m('recording'), { type: 'SETUP_START' }, 'same', []],
  ['setup done', m('setup'), { type: 'SETUP_DONE' }, m('idle'), []],
  ['setup done outside setup', m('idle'), { type: 'SETUP_DONE' }, 'same', []],
  ['transcript same value', m('recording', false, true), { type: 'TRANSCRIPT_CHANGED', hasTranscript: true }, 'same', []],
  ['transcript changed', m('minimized'), { type: 'TRANSCRIPT_CHANGED', hasTranscript: true }, m('minimized', false, true), []],
  ['transcript changed malformed', m('idle'), { type: 'TRANSCRIPT_CHANGED' } as unknown as SessionAction, 'same', []],
  ['process done', m('processing', false, true), { type: 'PROCESS_DONE' }, m('result', false, true), []],
  ['process done outside processing', m('idle', false, true), { type: 'PROCESS_DONE' }, 'same', []],
  ['process failed default', m('processing', false, true), { type: 'PROCESS_FAILED' }, m('idle', false, true), [note('Processing failed')]],
  ['process failed null message', m('processing'), { type: 'PROCESS_FAILED', message: null }, m('idle'), [note('Processing failed')]],
  ['process failed empty message kept', m('processing'), { type: 'PROCESS_FAILED', message: '' }, m('idle'), [note('')]],
  ['process failed outside processing', m('result'), { type: 'PROCESS_FAILED', message: 'x' }, 'same', []],
  ['retry from result', m('result', false, true), { type: 'PROCESS_RETRY' }, m('processing', false, true), e('startProcessing')],
  ['retry while editing', m('idle', true, true), { type: 'PROCESS_RETRY' }, 'same', []],
  ['retry without text', m('idle'), { type: 'PROCESS_RETRY' }, 'same', []],
  ['retry while recording', m('recording', false, true), { type: 'PROCESS_RETRY' }, 'same', []],
  ['record failed minimized', m('minimized'), { type: 'RECORD_FAILED', message: 'No mic' }, 'same', [note('No mic')]],
  ['record failed recording', m('recording', false, true), { type: 'RECORD_FAILED' }, m('idle', false, true), [{ type: 'stopRecording' }, note('Recording failed')]],
  ['record failed processing', m('processing', false, true), { type: 'RECORD_FAILED', message: 'gone' }, m('idle', false, true), [{ type: 'cancelProcessing' }, note('gone')]],
  ['record failed while editing', m('result', true, true), { type: 'RECORD_FAILED' }, m('idle', false, true), [note('Recording failed')]],
  ['new session', m('result', true, true), { type: 'NEW_SESSION' }, m('idle'), e('clearSession')],
  ['new session while recording', m('recording', false, true), { type: 'NEW_SESSION' }, 'same', []],
  ['unknown type', m('idle'), { type: 'BOGUS' } as unknown as SessionAction, 'same', []],
];

describe('reduceSession', () => {
  it.each(cases)('%s', (_name, model, action, next, effects) => {
    const step = reduceSession(model, action);
    if (next === 'same') expect(step.model).toBe(model);
    else expect(step.model).toEqual(next);
    expect(step.effects).toEqual(effects);
  });

  it('never changes the model it was given', () => {
    for (const state of ALL) {
      for (const type of SESSION_ACTION_TYPES) {
        const model = Object.freeze(m(state, false, true));
        expect(() => reduceSession(model, { type, hasTranscript: false } as SessionAction)).not.toThrow();
      }
    }
  });

  it('KEY_K while editing changes nothing in any state', () => {
    for (const state of ALL) {
      const model = m(state, true, true);
      expect(reduceSession(model, { type: 'KEY_K' })).toEqual({ model, effects: [] });
    }
  });

  it('SUMMON in any state but minimized only focuses', () => {
    for (const state of ALL.filter((s) => s !== 'minimized')) {
      const model = m(state);
      const step = reduceSession(model, { type: 'SUMMON' });
      expect(step.model).toBe(model);
      expect(step.effects).toEqual(e('focusChat'));
    }
  });
});
