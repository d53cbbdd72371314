import { defineConfig } from 'vitest/config';

// Kept apart from vite.config.ts: vitest types its options against its own vite version.
export default defineConfig({
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // Some tests start a server; a busy machine may need far more than the 5 s default.
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
