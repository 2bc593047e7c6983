'use strict';
// The loader (index.js with loader.js): which binary it takes on each platform, and its one Error
// where it has none.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const NAMES = ['set', 'get', 'getBaudRate', 'open', 'update', 'close', 'flush', 'drain', 'write', 'read', 'list', 'sendBreak',
  'waitLines', 'getQueued'];
// What a stand-in binary loaded from `file` exports: each function's name mapped to the file.
const exportsFrom = (file) => Object.fromEntries(NAMES.map((name) => [name, file]));
const SUPPORTED = 'it runs on Windows x64 (win32-x64), Linux x64 (linux-x64), Linux arm64 (linux-arm64) and Linux armv7 (linux-arm) only';

// Runs a copy of the loader in `dir` as if on platform-arch, with process.dlopen replaced by a
// recorder: returns the binaries it loaded and the exports, or the Error it threw.
function loadAs(platform, arch, dir) {
  for (const file of ['index.js', 'loader.js']) fs.copyFileSync(path.join(root, file), path.join(dir, file));
  fs.cpSync(path.join(root, 'lib'), path.join(dir, 'lib'), { recursive: true });
  const saved = {
    platform: Object.getOwnPropertyDescriptor(process, 'platform'),
    arch: Object.getOwnPropertyDescriptor(process, 'arch'),
    dlopen: process.dlopen,
  };
  const loaded = [];
  Object.defineProperty(process, 'platform', { value: platform, configurable: true });
  Object.defineProperty(process, 'arch', { value: arch, configurable: true });
  process.dlopen = (module, filename) => {
    loaded.push(filename);
    module.exports = exportsFrom(filename);
  };
  const file = path.join(dir, 'index.js');
  try {
    delete require.cache[file];
    const exported = require(file);
    // The fourteen functions as the binary gave them; the Port layer beside them is lib/'s.
    return { loaded, exports: Object.fromEntries(NAMES.map((name) => [name, exported[name]])) };
  } catch (error) {
    return { loaded, error };
  } finally {
    Object.defineProperty(process, 'platform', saved.platform);
    Object.defineProperty(process, 'arch', saved.arch);
    process.dlopen = saved.dlopen;
    for (const key of Object.keys(require.cache)) if (key.startsWith(dir)) delete require.cache[key];
  }
}

const targets = [
  ['win32', 'x64', ['win32']],
  ['linux', 'x64', ['linux']],
  ['linux', 'arm64', ['linux-arm64', 'linux']],
  ['linux', 'arm', ['linux-arm', 'linux']],
];
for (const [platform, arch, builds] of targets) {
  test(`on ${platform}-${arch} the shipped prebuilt binary comes first, then the local build`, (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-loader-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const place = (...parts) => {
      const file = path.join(dir, ...parts, 'corvane.node');
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, '');
      return file;
    };

    // The simulated-platform test build and the other systems' binaries are never taken.
    place('build', 'sim');
    place('prebuilds', platform === 'win32' ? 'linux-x64' : 'win32-x64');
    const none = loadAs(platform, arch, dir);
    assert.deepEqual(none.loaded, []);
    assert.match(none.error.message, new RegExp(`^corvane has no binary: none of .*prebuilds.${platform}-${arch}.corvane\\.node, `));
    assert.match(none.error.message, /exists; reinstall the package, or build it with `npm run build -- (win32|linux)`$/);

    for (const build of [...builds].reverse()) {
      const local = place('build', build);
      assert.deepEqual(loadAs(platform, arch, dir), { loaded: [local], exports: exportsFrom(local) });
    }
    const prebuilt = place('prebuilds', `${platform}-${arch}`);
    assert.deepEqual(loadAs(platform, arch, dir), { loaded: [prebuilt], exports: exportsFrom(prebuilt) });
  });
}

test('on a platform without a binary the Error names it and the supported ones', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-loader-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [platform, arch] of [['win32', 'arm64'], ['darwin', 'arm64'], ['linux', 'ia32']]) {
    const { loaded, error } = loadAs(platform, arch, dir);
    assert.deepEqual(loaded, []);
    assert.equal(error.constructor, Error);
    assert.equal(error.message,
      `corvane does not support ${platform}-${arch} (platform ${platform}, architecture ${arch}): ${SUPPORTED}`);
  }
});

test('here the package loads the Linux module: the fourteen functions, then the Port layer', () => {
  for (const entry of ['index.js', 'promises.js']) delete require.cache[path.join(root, entry)];
  const corvane = require(path.join(root, 'index.js'));
  assert.deepEqual(Object.keys(corvane), [...NAMES, 'Port', 'AbortError', 'createPortPair', 'watch', 'waitFor']);
  assert.deepEqual(Object.keys(require(path.join(root, 'promises.js'))), Object.keys(corvane));
});
