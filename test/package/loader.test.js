'use strict';
// The loader (index.js): which binary it takes, and its one Error where it has none.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const NAMES = ['set', 'get', 'getBaudRate', 'open', 'update', 'close', 'flush', 'drain', 'write', 'read', 'list'];
// What a stand-in binary loaded from `file` exports: each function's name mapped to the file.
const exportsFrom = (file) => Object.fromEntries(NAMES.map((name) => [name, file]));
const PLATFORM_ERROR = /^corvane does not support linux-x64 \(platform linux, architecture x64\): it runs on Windows x64 \(win32-x64\) only$/;

test('on Linux, requiring the package throws the Error that names the platform and the supported one', () => {
  // Also with the native test build sitting in build/native: the loader never takes it.
  for (const entry of ['index.js', 'promises.js']) {
    const file = path.join(root, entry);
    delete require.cache[file];
    assert.throws(() => require(file), (error) => error.constructor === Error && PLATFORM_ERROR.test(error.message));
  }
});

// Runs a copy of index.js in `dir` as if on Windows x64, with process.dlopen replaced by a
// recorder: returns the binary it loaded and the exports, or the Error it threw.
function loadAsWindows(dir) {
  fs.copyFileSync(path.join(root, 'index.js'), path.join(dir, 'index.js'));
  fs.cpSync(path.join(root, 'lib'), path.join(dir, 'lib'), { recursive: true });
  const saved = {
    platform: Object.getOwnPropertyDescriptor(process, 'platform'),
    arch: Object.getOwnPropertyDescriptor(process, 'arch'),
    dlopen: process.dlopen,
  };
  const loaded = [];
  Object.defineProperty(process, 'platform', { value: 'win32', configurable: true });
  Object.defineProperty(process, 'arch', { value: 'x64', configurable: true });
  process.dlopen = (module, filename) => {
    loaded.push(filename);
    module.exports = exportsFrom(filename);
  };
  const file = path.join(dir, 'index.js');
  try {
    delete require.cache[file];
    // The binary's exports, without the Port layer that index.js adds to them.
    const { Port, AbortError, createPortPair, watch, ...exports } = require(file);
    assert.deepEqual([Port, AbortError, createPortPair, watch].map((value) => typeof value), Array(4).fill('function'));
    return { loaded, exports };
  } catch (error) {
    return { loaded, error };
  } finally {
    Object.defineProperty(process, 'platform', saved.platform);
    Object.defineProperty(process, 'arch', saved.arch);
    process.dlopen = saved.dlopen;
    for (const key of Object.keys(require.cache)) if (key.startsWith(dir)) delete require.cache[key];
  }
}

test('on Windows x64 the shipped prebuilt binary comes first, then the local build', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-loader-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const prebuilt = path.join(dir, 'prebuilds', 'win32-x64', 'corvane.node');
  const local = path.join(dir, 'build', 'win32', 'corvane.node');
  const native = path.join(dir, 'build', 'native', 'corvane.node');
  const place = (file) => {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, '');
  };

  place(native);
  const none = loadAsWindows(dir);
  assert.deepEqual(none.loaded, [], 'the native test build is never loaded');
  assert.match(none.error.message, /^corvane has no binary: neither .*prebuilds.win32-x64.corvane\.node nor .*build.win32.corvane\.node exists/);

  place(local);
  assert.deepEqual(loadAsWindows(dir), { loaded: [local], exports: exportsFrom(local) });

  place(prebuilt);
  assert.deepEqual(loadAsWindows(dir), { loaded: [prebuilt], exports: exportsFrom(prebuilt) });
});

test('on Windows for another architecture the Error names that one', (t) => {
  const saved = Object.getOwnPropertyDescriptor(process, 'platform');
  const savedArch = Object.getOwnPropertyDescriptor(process, 'arch');
  t.after(() => {
    Object.defineProperty(process, 'platform', saved);
    Object.defineProperty(process, 'arch', savedArch);
  });
  Object.defineProperty(process, 'platform', { value: 'win32', configurable: true });
  Object.defineProperty(process, 'arch', { value: 'arm64', configurable: true });
  const file = path.join(root, 'index.js');
  delete require.cache[file];
  assert.throws(() => require(file), {
    message: 'corvane does not support win32-arm64 (platform win32, architecture arm64): it runs on Windows x64 (win32-x64) only',
  });
});
