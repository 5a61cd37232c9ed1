import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

import { iconSubset } from './icon-subset.js';

const testsDir = fileURLToPath(new URL('../tests/page', import.meta.url));

export default defineConfig({
  plugins: [iconSubset(fileURLToPath(new URL('.', import.meta.url)))],
  build: {
    // Every asset is its own content-hashed file, the icon included.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  server: { fs: { allow: ['..'] } },
  test: {
    dir: testsDir,
    include: ['**/*.test.js'],
    environment: 'jsdom',
    globals: true,
  },
});
