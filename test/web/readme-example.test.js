'use strict';
// The README's Web Serial example, as printed, run after `import 'corvane/web/global'` by the
// runtime running the test (`node FILE`, `bun run FILE`, `deno run -A FILE`):
// it asks for the port of an FTDI adapter by its USB identity, which the sysfs fixture gives
// ttyUSB0 (root only: a private mount namespace), and ttyUSB0 is a pseudo-terminal whose other
// end is a SCPI instrument played with pyserial.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { onLinux } = require('../support/module');
const { RUNTIMES, currentRuntime } = require('../support/runtimes');
const { startPeer, withoutPyserial } = require('../support/pyserial-peer');

const root = path.resolve(__dirname, '..', '..');
const skip = (!onLinux && 'run on Linux, where a fixture gives a pseudo-terminal a USB identity')
  || (process.getuid() !== 0 && 'needs root for a private mount namespace (unshare --mount), as CI runs')
  || withoutPyserial;

// The example between its markers, as a module of the package (so that `corvane/web/global` names
// this package), with the one line that Node.js needs before it.
function exampleModule() {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const block = /<!-- web-serial-example -->\n```js\n([\s\S]*?)```\n<!-- end web-serial-example -->/.exec(readme);
  assert.ok(block, 'the README holds the Web Serial example between its markers');
  const dir = path.join(root, 'build', 'readme-web');
  fs.mkdirSync(dir, { recursive: true });
  // One file a process: the Linux suites on several builds of Node.js run at the same time.
  const file = path.join(dir, `ask-instrument-${process.pid}.mjs`);
  fs.writeFileSync(file, `import 'corvane/web/global';\n${block[1]}`);
  return file;
}

test('the README\'s browser example runs unchanged in Node.js against a device on a pseudo-terminal pair', { skip, timeout: 120000 }, async (t) => {
  const { runWithSysfsFixture } = require('../../scripts/sysfs-namespace');
  const sysfs = require('../fixtures/sysfs');
  const { startPair, devicePath } = require('../../scripts/socat-pairs');
  const { links } = startPair();
  const instrument = await startPeer(path.join(__dirname, 'fixtures', 'instrument.py'), links[1]);
  t.after(() => instrument.kill());
  const example = exampleModule();
  t.after(() => fs.rmSync(example, { force: true }));
  const run = runWithSysfsFixture(sysfs, RUNTIMES[currentRuntime()].run(example), { cwd: root, devices: { ttyUSB0: devicePath(links[0]) } });
  assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
  assert.equal(run.stdout, [
    'opened the USB device 0403:6001',
    '*IDN? CORVANE,PTY-METER,0,1.0',
    'MEAS:VOLT? +1.2345E+00',
    '',
  ].join('\n'));
  for (const line of run.stdout.trimEnd().split('\n')) t.diagnostic(line);
});
