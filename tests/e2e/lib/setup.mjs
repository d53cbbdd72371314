// The first-run wizard as a user walks it in the real app, with the pointer.
import { buttonNamed, clickInChat } from './desktop.mjs';

/** An expression: the wizard shows the screen called `name`. */
export const onScreen = (name) => `!!document.querySelector('section[aria-label="${name}"]')`;
/** An expression: the chat's state line. */
export const chatState = `document.querySelector('.chat-state')?.textContent ?? ''`;

/**
 * From the microphone screen to the idle chat: allows the microphone, takes the
 * summon step with the button named `summonButton`, checks the done screen names
 * Hold-K, and starts using Kavo.
 */
export async function finishSetup(app, summonButton) {
  await clickInChat(app, buttonNamed('Allow microphone'));
  await app.waitFor('chat', onScreen('Summon key'), 30000);
  await clickInChat(app, buttonNamed(summonButton));
  await app.waitFor('chat', onScreen('Done'), 30000);
  await app.waitFor('chat', `document.querySelector('[data-testid="summon-key"]').textContent === 'Hold the K key'`, 30000);
  await clickInChat(app, buttonNamed('Start using Kavo'));
  await app.waitFor('chat', `${chatState} === 'idle'`, 30000);
}
