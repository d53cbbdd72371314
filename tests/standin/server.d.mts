// Types for tests written in TypeScript.
export interface LoggedRequest {
  method: string;
  path: string;
  body: string;
}

export interface StandinRule {
  path?: string;
  quoted?: string;
  kind?: 'cleanup' | 'analysis' | 'other';
  repair?: boolean;
  format?: 'none' | 'json' | 'schema';
  model?: string;
  times?: number;
  respond?: {
    delayMs?: number;
    status?: number;
    body?: unknown;
    notFound?: boolean;
    error?: string;
    noContent?: boolean;
    raw?: string;
    hangUp?: boolean;
    content?: unknown;
    think?: string;
    fence?: boolean;
    before?: string;
    after?: string;
    lines?: unknown[];
    lineDelayMs?: number;
    hangAfter?: boolean;
    endless?: boolean;
  };
}

export interface StandinConfig {
  reset?: boolean;
  replaceRules?: boolean;
  version?: string;
  models?: { name: string; size: number }[];
  pulledSize?: number;
  stallBodies?: boolean;
  rules?: StandinRule[];
}

export class Standin {
  log: LoggedRequest[];
  /** Bytes of the last endless chat answer written so far. */
  endlessBytes?: number;
  /** API requests taken, unread, while `stallBodies` was on. */
  stalled: number;
  port: number;
  controlPort?: number;
  readonly url: string;
  readonly controlUrl: string;
  start(options?: { host?: string; port?: number; controlPort?: number }): Promise<Standin>;
  stop(): Promise<void>;
  reset(): void;
  configure(patch: StandinConfig): void;
  setRefusing(on: boolean): Promise<void>;
}

export function quotedText(messages: unknown): string | null;
export function requestKind(messages: unknown): 'cleanup' | 'analysis' | 'other';
export function isRepair(messages: unknown): boolean;
export function parseHost(value: string | undefined): { host: string; port: number };
export function main(argv: string[], env: Record<string, string | undefined>): Promise<void>;
