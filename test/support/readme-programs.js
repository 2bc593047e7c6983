// The README's ```js blocks by the name of their markers (<!-- name-example --> before,
// <!-- end name-example --> after); a block without them is an Error.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

function readmePrograms() {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const programs = new Map();
  for (const block of readme.matchAll(/^```js\n([\s\S]*?)^```\n/gm)) {
    const before = readme.slice(0, block.index).trimEnd();
    const after = readme.slice(block.index + block[0].length);
    const name = /<!-- ([\w-]+)-example -->$/.exec(before)?.[1];
    assert.ok(name, `the README's block at offset ${block.index} has no <!-- name-example --> marker:\n${block[1]}`);
    assert.ok(after.startsWith(`<!-- end ${name}-example -->`), `the README's ${name} example has no end marker`);
    programs.set(name, block[1]);
  }
  return programs;
}

module.exports = { readmePrograms };
