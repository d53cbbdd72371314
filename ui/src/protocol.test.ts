// The page-side command list against the native tables: a command renamed or
// added on one side only fails here.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { COMMANDS, FRAMEWORK_COMMANDS } from './protocol';

const source = (path: string) => readFileSync(fileURLToPath(new URL(`../../${path}`, import.meta.url)), 'utf8');
const names = (text: string, pattern: RegExp) => [...text.matchAll(pattern)].map((m) => m[1]).sort();

describe('command names', () => {
  it('are those of the app command table', () => {
    const native = names(source('src/app/command_table.cpp'), /command<&[\w:]+(?:, &[\w:]+)?>\("(\w+)"/g);
    expect(native.length).toBeGreaterThan(50);
    expect(Object.keys(COMMANDS).sort()).toEqual(native);
  });

  it('include only framework commands the host answers', () => {
    const native = names(source('src/host/qt/host_commands.cpp'), /\{"(\w+\|\w+)",/g);
    expect(native.length).toBeGreaterThan(20);
    for (const name of Object.keys(FRAMEWORK_COMMANDS)) {
      expect(native).toContain(name.replace(/^plugin:/, ''));
    }
  });
});
