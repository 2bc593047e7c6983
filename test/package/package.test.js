'use strict';
// The package as users get it: `npm pack` makes the tarball (its prepack builds the Windows DLL
// and the Linux modules and ships them stripped under prebuilds/), `npm install` puts it into an
// empty folder, and node.exe inside Wine uses it from there across null-modem pairs
// (test/package/linux.test.js does the same on Linux).
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { withWine, winPath } = require('../../scripts/wine/session.js');
const { toReg, writeReg } = require('../../scripts/ports-fixture-to-reg.js');
const { packedTarball, installPacked } = require('../support/packed.js');

const root = path.resolve(__dirname, '..', '..');
const scenario = path.join(__dirname, 'fixtures', 'demo-ports.json');
const SHIPPED = ['win32-x64', 'linux-x64', 'linux-arm64', 'linux-arm'].map((target) => `prebuilds/${target}/corvane.node`);

test('the packed package', { timeout: 900000 }, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-package-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const tarball = packedTarball();

  await t.test('holds only what users need', () => {
    const files = execFileSync('tar', ['-tzf', tarball], { encoding: 'utf8' }).split('\n')
      .filter((line) => line && !line.endsWith('/')).map((line) => line.replace(/^package\//, ''));
    assert.deepEqual(files.sort(), [
      'LICENSE', 'README.md', 'bin/corvane.js', 'docs/reference.md', 'framing.d.ts', 'framing.js', 'index.d.ts', 'index.js',
      'lib/abort.js', 'lib/api.js', 'lib/device-events.js', 'lib/device-queue.js', 'lib/errors.js', 'lib/fd-device.js',
      'lib/guarded.js', 'lib/held-bytes.js',
      ...['codec', 'cobs', 'delimited', 'delimiter-core', 'errors', 'fixed-length', 'frame-bytes', 'idle-gap', 'index', 'length-prefixed',
        'lines', 'read-frame', 'regex', 'slip'].map((name) => `lib/framing/${name}.js`),
      ...['keys', 'session', 'view'].map((name) => `lib/monitor/${name}.js`),
      ...['client/answers', 'client/errors', 'client/network-device', 'client/raw-device', 'client/rfc2217-device', 'client/socket-link',
        'client/url', 'protocol/rfc2217', 'protocol/telnet', 'server/device-reader', 'server/listen', 'server/serve', 'server/session',
      ].map((name) => `lib/network/${name}.js`),
      'lib/open-device.js', 'lib/options.js', 'lib/pair-pace.js', 'lib/path-presence.js', 'lib/port-keys.js',
      'lib/port-output.js', 'lib/port-pair.js', 'lib/port.js', 'lib/promise-read.js', 'lib/read-pump.js', 'lib/settle.js',
      'lib/wait-for.js', 'lib/watch.js',
      'lib/web/api.js', 'lib/web/dictionaries.js', 'lib/web/errors.js', 'lib/web/events.js', 'lib/web/global.js',
      'lib/web/port-registry.js', 'lib/web/port-streams.js', 'lib/web/serial-port.js', 'lib/web/serial.js',
      'loader.js', 'package.json', ...SHIPPED, 'promises.d.ts', 'promises.js',
      'web-global.d.ts', 'web-global.js', 'web.d.ts', 'web.js',
    ].sort());
    const manifest = JSON.parse(execFileSync('tar', ['-xOzf', tarball, 'package/package.json'], { encoding: 'utf8' }));
    const installScripts = ['preinstall', 'install', 'postinstall'].filter((s) => manifest.scripts && manifest.scripts[s]);
    assert.deepEqual(installScripts, [], 'nothing is compiled on install');
    assert.deepEqual(manifest.dependencies || {}, {});
  });

  const app = installPacked(tarball, work);
  await t.test('its binaries carry no debug information or symbol table (the build folders keep them)', () => {
    for (const file of SHIPPED) {
      // readelf reads the ELF files of every architecture; the DLL needs mingw-w64's objdump.
      const [tool, ...args] = file.includes('win32') ? ['x86_64-w64-mingw32-objdump', '-h'] : ['readelf', '-S', '-W'];
      const sections = execFileSync(tool, [...args, path.join(app, 'node_modules', 'corvane', file)], { encoding: 'utf8' });
      assert.doesNotMatch(sections, /\.debug_|\.symtab/, file);
    }
  });
  for (const script of ['installed-check.js', 'monitor-check.js', 'esm-check.mjs', 'readme-check.mjs']) {
    fs.copyFileSync(path.join(__dirname, 'wine', script), path.join(app, script));
  }
  fs.copyFileSync(path.join(__dirname, '..', 'support', 'waiting.js'), path.join(app, 'waiting.js'));

  const reg = path.join(work, 'ports.reg');
  writeReg(reg, toReg(JSON.parse(fs.readFileSync(scenario, 'utf8'))));

  await withWine({ pairs: 2, reg: [reg] }, async (wine) => {
    const run = async (script, args) => {
      const r = await wine.runNode([winPath(path.join(app, script)), ...args], { cwd: app, timeoutMs: 120000 });
      assert.deepEqual({ status: r.status, timedOut: r.timedOut, stdout: r.stdout }, { status: 0, timedOut: false, stdout: 'ok\n' },
        `${script} inside Wine:\n${r.stdout}${r.stderr}`);
    };
    await t.test('installed into an empty folder, node.exe lists, opens, writes, reads and closes through it', () =>
      run('installed-check.js', [...wine.pairs[0], winPath(scenario)]));
    await t.test('its `corvane monitor` relays bytes both ways across a null-modem pair', () =>
      run('monitor-check.js', wine.pairs[1]));
    await t.test('an ECMAScript module imports every entry point by name and by default', () =>
      run('esm-check.mjs', []));
    await t.test('the README\'s Promise example runs as printed', () =>
      run('readme-check.mjs', wine.pairs[0]));
  });
});

test('`npm run demo` on Linux shows a pseudo-terminal pair, the list and bytes crossing both ways', { timeout: 600000 }, () => {
  const output = execFileSync(process.execPath, [path.join(root, 'scripts', 'demo.js')], { cwd: root, encoding: 'utf8' });
  assert.match(output, /^ {2}a pseudo-terminal pair: .* -> \/dev\/pts\/\d+, .* -> \/dev\/pts\/\d+$/m);
  assert.match(output, /^\$ corvane list/m);
  if (process.getuid() === 0) assert.match(output, /^ {2}\/dev\/ttyUSB0 +FTDI +A50285BI +0403:6001 +FT232R USB UART$/m);
  assert.match(output, /^ {2}\S+ receives +"Hello back, typed into the monitor on \S+\\n"$/m);
  assert.match(output, /Done: the ports were listed and bytes crossed both ways\.\n/);
});

test('`npm run demo -- --wine` lists the fixture\'s ports and shows bytes crossing both ways, inside Wine', { timeout: 600000 }, () => {
  const output = execFileSync(process.execPath, [path.join(root, 'scripts', 'demo.js'), '--wine'], { cwd: root, encoding: 'utf8' });
  assert.match(output, /^ {2}COM5 +FTDI +A50285BI +0403:6001 +USB Serial Port \(COM5\)$/m);
  assert.match(output, /^ {2}COM6 receives +"Hello back, typed into the monitor on COM5\\n"$/m);
  assert.match(output, /the monitor closed COM5 and exited with status 0\n/);
});
