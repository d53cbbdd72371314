/** Approximate tokens: UTF-16 code units divided by four, rounded up. */
export function estimateTokens(text: string): number {
  return Math.ceil(text.length / 4);
}

export function tokensSaved(tokensIn: number, tokensOut: number): number {
  return Math.max(0, tokensIn - tokensOut);
}
