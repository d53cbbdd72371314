// Mounting the editor's components in jsdom for tests, with a fake host.
import { act } from 'react';
import type { ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import type { Root } from 'react-dom/client';
import type { HostEvent, InvokeOptions } from '../host';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Call {
  command: string;
  args: Record<string, unknown>;
  options: InvokeOptions;
}

/** A host that records calls, answers them with the test's handler and delivers fired events. */
export function fakeHost(answer: (call: Call) => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(e: HostEvent<unknown>) => void>>();
  const host = {
    invoke: <T,>(command: string, args: Record<string, unknown> = {}, options: InvokeOptions = {}): Promise<T> => {
      const call = { command, args, options };
      calls.push(call);
      return answer(call) as Promise<T>;
    },
    listen: async <T,>(event: string, cb: (e: HostEvent<T>) => void) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const listener = cb as (e: HostEvent<unknown>) => void;
      set.add(listener);
      return () => void set.delete(listener);
    },
  };
  const fire = (event: string, payload: unknown = null) =>
    act(async () => {
      for (const cb of [...(listeners.get(event) ?? [])]) cb({ event, payload });
    });
  return { host, calls, fire, listening: (event: string) => (listeners.get(event)?.size ?? 0) > 0 };
}

export interface Page {
  container: HTMLElement;
  render(node: ReactNode): void;
  unmount(): void;
  q<T extends Element = HTMLElement>(selector: string): T | null;
  all(selector: string): HTMLElement[];
  byLabel<T extends Element = HTMLElement>(label: string): T;
}

export function mount(node: ReactNode): Page {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root: Root = createRoot(container);
  const page: Page = {
    container,
    render: (next) => act(() => root.render(next)),
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
    q: (selector) => container.querySelector(selector),
    all: (selector) => [...container.querySelectorAll<HTMLElement>(selector)],
    byLabel: (label) => {
      const found = container.querySelector(`[aria-label="${label.replace(/"/g, '\\"')}"]`);
      if (!found) throw new Error(`nothing is labelled ${label}`);
      return found as never;
    },
  };
  page.render(node);
  return page;
}

/** Sets an input's value the way React notices, then sends the input event. */
export function typeInto(el: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export function key(el: Element, keyName: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: keyName, bubbles: true, cancelable: true, ...init });
  act(() => void el.dispatchEvent(event));
  return event;
}

export function click(el: Element, type: 'click' | 'dblclick' = 'click'): void {
  act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true })));
}

export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });
}
