// Sizes, rates and percentages as the pages show them (decimal units).

export function formatSize(bytes: number): string {
  if (bytes >= 1_000_000_000) return `${(bytes / 1_000_000_000).toFixed(1)} GB`;
  if (bytes >= 1_000_000) return `${Math.round(bytes / 1_000_000)} MB`;
  return `${Math.max(0, Math.round(bytes / 1000))} KB`;
}

export function formatRate(bytesPerSecond: number): string {
  return `${(bytesPerSecond / 1_000_000).toFixed(1)} MB/s`;
}

/** Whole percent within 0..100, or null when the total is unknown or not above 0. */
export function percentOf(received: number, total: number | null | undefined): number | null {
  if (total === null || total === undefined || !(total > 0)) return null;
  return Math.min(100, Math.max(0, Math.round((received / total) * 100)));
}

/** Replaces user folder names (POSIX and Windows forms) with "~" in texts the user may copy. */
export function hideUserFolders(text: string): string {
  return text
    .replace(/\/(?:Users|home)\/[^/\s"']+/g, '~')
    .replace(/[A-Za-z]:\\Users\\[^\\"']+/g, '~');
}

/** The sentence to show for a rejection of a command or a failed promise. */
export function failureText(rejection: unknown): string {
  if (typeof rejection === 'string') return rejection;
  if (rejection instanceof Error) return rejection.message;
  return 'Something went wrong.';
}
