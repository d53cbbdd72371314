import { defineConfig } from 'vitest/config';

// Benchmarks are run on demand only (npm run bench:pipeline), never by the tests.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
  },
});
