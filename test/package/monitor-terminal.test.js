'use strict';
// `corvane monitor` as a person uses it: in a real terminal (tmux: keys sent, the pane read), on
// one end of a pseudo-terminal pair, with this test as the device on the other end. Linux only:
// the second open refused is Linux's lock (Wine does not enforce Windows's share mode 0), and a
// pseudo-terminal has no DTR, so the pulse is read from the ioctl interposer's log.
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { startPair, devicePath } = require('../../scripts/socat-pairs.js');

const root = path.resolve(__dirname, '..', '..');
const tool = path.join(root, 'bin', 'corvane.js');
const double = path.join(root, 'build', 'linux', 'libioctl_double.so');
const skip = process.platform !== 'linux' ? 'the terminal, the lock and the interposer are Linux\'s'
  : spawnSync('tmux', ['-V']).status !== 0 ? 'needs tmux (Debian package tmux)' : false;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A tmux server of the test's own, with one pane running `command` (then a line with its exit
// status, and the pane stays for reading).
function terminal(t, args, env = {}) {
  const socket = `corvane-test-${process.pid}-${Math.random().toString(36).slice(2)}`;
  const tmux = (...rest) => execFileSync('tmux', ['-L', socket, ...rest], { encoding: 'utf8' });
  const command = [process.execPath, tool, ...args].map((word) => `'${word}'`).join(' ');
  tmux('new-session', '-d', '-s', 'monitor', '-x', '150', '-y', '40',
    ...Object.entries(env).flatMap(([key, value]) => ['-e', `${key}=${value}`]),
    `${command}; echo "[exit $?]"; sleep 600`);
  t.after(() => spawnSync('tmux', ['-L', socket, 'kill-server']));
  const pane = () => tmux('capture-pane', '-p', '-J', '-t', 'monitor');
  return {
    keys: (...keys) => tmux('send-keys', '-t', 'monitor', ...keys),
    pane,
    // Resolves with the pane once it shows `pattern`; fails with the pane after 20 s.
    async shows(pattern) {
      for (const deadline = Date.now() + 20000; Date.now() < deadline; await sleep(20)) {
        const text = pane();
        if (pattern.test(text)) return text;
      }
      assert.fail(`the pane never showed ${pattern}:\n${pane()}`);
    },
  };
}

// The device on the other end, as corvane's Port.
async function deviceOn(t, link) {
  const { Port } = require('../../index.js');
  const device = await Port.open(link, { baudRate: 9600 });
  t.after(() => device.close());
  return device;
}

test('Enter sends what --eol says, Ctrl-C goes to the device as 0x03, the reply shows, Ctrl-] quits', { skip }, async (t) => {
  for (const [eol, enter] of [['lf', '\n'], ['crlf', '\r\n'], [undefined, '\r']]) {
    const { links } = startPair();
    const monitor = terminal(t, ['monitor', links[0], ...(eol ? ['--eol', eol] : [])]);
    await monitor.shows(/open \(9600 baud, 8N1\); Ctrl-\] quits/);
    const device = await deviceOn(t, links[1]);
    monitor.keys('hello', 'Enter');
    assert.equal(String(await device.readExactly(5 + enter.length, { timeout: 10000 })), `hello${enter}`, eol);
    monitor.keys('C-c');
    assert.deepEqual([...await device.readExactly(1, { timeout: 10000 })], [0x03]);
    device.write('PONG from the device\r\n');
    await monitor.shows(/PONG from the device/);
    monitor.keys('C-]');
    await monitor.shows(/\[exit 0\]/);
  }
});

test('the monitor has the port to itself: a second one is refused, with --no-lock both share it', { skip }, async (t) => {
  const { links } = startPair();
  const second = (...flags) => spawnSync(process.execPath, [tool, 'monitor', links[0], '--wait', '0', ...flags],
    { input: '', encoding: 'utf8', timeout: 20000 });
  const first = terminal(t, ['monitor', links[0]]);
  await first.shows(/open/);
  const refused = second();
  assert.equal(refused.status, 1, refused.stderr);
  assert.equal(refused.stderr, `corvane: Opening ${links[0]}: Device or resource busy\n`);
  assert.equal(second('--no-lock').status, 1, 'a shared open beside a locked one');
  first.keys('C-]');
  await first.shows(/\[exit 0\]/);

  const sharing = terminal(t, ['monitor', links[0], '--no-lock']);
  await sharing.shows(/open/);
  const shared = second('--no-lock');
  assert.equal(shared.status, 0, shared.stderr);
  sharing.keys('C-]');
  await sharing.shows(/\[exit 0\]/);
});

test('Ctrl-T p pulses DTR low, as the ioctl interposer logs it', { skip: skip || (!fs.existsSync(double) && `needs ${double} (npm run build -- linux)`) }, async (t) => {
  const { links } = startPair();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-monitor-dtr-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const log = path.join(dir, 'log');
  fs.writeFileSync(path.join(dir, 'state'), '');
  const monitor = terminal(t, ['monitor', links[0]], {
    LD_PRELOAD: double, CORVANE_DOUBLE_DEVICE: devicePath(links[0]), CORVANE_DOUBLE_STATE: path.join(dir, 'state'), CORVANE_DOUBLE_LOG: log,
  });
  await monitor.shows(/open/);
  const opened = fs.readFileSync(log, 'utf8').trim().split('\n').length;
  monitor.keys('C-t', 'p');
  await monitor.shows(/DTR pulsed low for 100 ms, now on/);
  const lines = fs.readFileSync(log, 'utf8').trim().split('\n').slice(opened).filter((line) => /^TIOCMBI[SC] /.test(line));
  const DTR = 2;
  const has = (request) => (line) => line.startsWith(`${request} `) && (Number(line.split(' ')[1]) & DTR) !== 0;
  const lowered = lines.findIndex(has('TIOCMBIC'));
  assert.ok(lowered >= 0, `DTR was never lowered: ${lines.join(', ')}`);
  assert.ok(lines.slice(lowered + 1).some(has('TIOCMBIS')), `DTR was not raised after: ${lines.join(', ')}`);
  monitor.keys('C-t', 'b');
  await monitor.shows(/break sent/);
  assert.match(fs.readFileSync(log, 'utf8'), /^TIOCSBRK$/m);
  monitor.keys('C-]');
  await monitor.shows(/\[exit 0\]/);
});
