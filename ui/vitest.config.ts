import { defineConfig } from 'vitest/config';

// Kept apart from vite.config.ts: vitest types its options against its own vite version.
export default defineConfig({
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
