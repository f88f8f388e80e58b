// The folder scripts/web serves holds the page's own files and nothing else
// of the build: the page, its drive, the four programs' modules and the
// picture converter's module.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { test } from 'node:test';
import { webDir } from './support.mjs';

const files = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
  e.isDirectory() ? files(join(dir, e.name)) : [relative(webDir, join(dir, e.name))]);

test('the served folder holds only the page, its drive and the modules', () => {
  const pictures = JSON.parse(readFileSync(join(webDir, 'drive.json'), 'utf8'));
  const expected = ['index.html', 'page.css', 'page.js', 'drive.json',
    ...pictures.map((name) => `drive/${name}`),
    ...['viewer', 'converter', 'clock', 'cgaview', 'topcx'].flatMap((p) => [`bin/${p}.js`, `bin/${p}.wasm`])];
  assert.deepEqual(files(webDir).sort(), expected.sort());
});
