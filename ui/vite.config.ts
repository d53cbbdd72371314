import { defineConfig } from 'vite';

// The pages are embedded into the executable; file names keep their content
// hashes so the build's script hashes change with the code.
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  oxc: { jsx: { runtime: 'automatic' } },
});
