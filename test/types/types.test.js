'use strict';
// The declarations of corvane, corvane/promises, corvane/framing, corvane/web and corvane/web/global,
// checked by the pinned TypeScript compiler: the usage example passes --strict, every marked line of
// the wrong example fails (a comparison with a code corvane never gives among them), corvane/web's
// types fit those that browser code uses (@types/w3c-web-serial) both ways, and browser code
// type-checks with corvane/web/global alone and beside @types/w3c-web-serial.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const tsc = path.resolve(__dirname, '..', '..', 'node_modules', 'typescript', 'bin', 'tsc');

// Runs tsc on a project of this folder; returns its exit status and output.
function typeCheck(project) {
  try {
    return { status: 0, output: execFileSync(process.execPath, [tsc, '-p', path.join(__dirname, project)], { encoding: 'utf8' }) };
  } catch (error) {
    if (error.status === null || error.stdout === undefined) throw error;
    return { status: error.status, output: error.stdout + error.stderr };
  }
}

test('the usage example type-checks with --strict', () => {
  const { status, output } = typeCheck('tsconfig.json');
  assert.equal(status, 0, output);
});

test("corvane/web's objects and dictionaries fit the browser's Web Serial types both ways", () => {
  const { status, output } = typeCheck('tsconfig.w3c.json');
  assert.equal(status, 0, output);
});

test('browser code on the Web Serial API type-checks with corvane/web/global alone and with @types/w3c-web-serial beside it', () => {
  for (const project of ['tsconfig.browser.json', 'tsconfig.browser-w3c.json']) {
    const { status, output } = typeCheck(project);
    assert.equal(status, 0, `${project}:\n${output}`);
  }
});

test('each call marked wrong fails to type-check, and nothing else does', () => {
  const { status, output } = typeCheck('tsconfig.wrong.json');
  assert.notEqual(status, 0);
  const lines = fs.readFileSync(path.join(__dirname, 'wrong.ts'), 'utf8').split('\n');
  const marked = lines.flatMap((line, i) => (/\S.*\/\/ wrong: /.test(line) ? [i + 1] : []));
  const failed = [...new Set([...output.matchAll(/^(?:.*[\\/])?wrong\.ts\((\d+),\d+\): error/gm)].map((m) => Number(m[1])))];
  assert.ok(marked.length > 10, 'the example marks its wrong calls');
  assert.deepEqual(failed, marked, output);
});
