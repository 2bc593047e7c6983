'use strict';
// The interposer (test/linux/doubles) as the tests of line errors, modem-line events and queue
// sizes need it, where a pseudo-terminal has neither: read(2) handing back the bytes of a driver
// that marks line errors (PARMRK), TIOCMIWAIT waking at a modem-line change, the interrupt
// counters of TIOCGICOUNT, and the driver's held output in TIOCOUTQ, each shown from Python as it
// is; the module's use of them is in line-events.test.js.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { onLinux } = require('../support/module');
const { startPair, devicePath } = require('../../scripts/socat-pairs');
const { doubleEnvironment, linesOf } = require('./doubles/with-double');

const skip = !onLinux && 'the Linux module';

test('read(2) hands back the chunks a marking driver would give, one a read, 0xFF doubled and marks kept', { skip }, (t) => {
  const { links: [device, peer] } = startPair();
  const chunks = {
    '1': Buffer.from([0x41, 0xff, 0x00, 0x58, 0xff, 0xff, 0x42]), // A, an error on X, a data 0xFF, B
    '2': Buffer.from([0x43, 0xff]), // a mark cut by the read's end
    '3': Buffer.from([0x00, 0x00]), // ... which is a break
  };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-double-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const env = doubleEnvironment(dir, device, '', chunks);
  // Python's os.read is read(2) as it is: the module decodes the marks (line-events.test.js).
  const script = `
import os, sys, tty
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
for _ in range(3):
    with open(sys.argv[2], 'wb') as peer: peer.write(b'.')
    print(os.read(fd, 64).hex())
`;
  const result = spawnSync('python3', ['-c', script, devicePath(device), peer], { env, encoding: 'utf8', timeout: 30000 });
  assert.equal(result.status, 0, result.stderr);
  assert.deepEqual(result.stdout.trim().split('\n'), Object.values(chunks).map((bytes) => bytes.toString('hex')));
  assert.deepEqual(linesOf(fs.readFileSync(env.CORVANE_DOUBLE_LOG, 'utf8').trim().split('\n'), 'read'), ['read 7', 'read 2', 'read 2']);
});

test('TIOCMIWAIT returns at a change of a line of its mask; TIOCGICOUNT and TIOCOUTQ answer the driver\'s counts', { skip }, (t) => {
  const { links: [device] } = startPair();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-double-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const env = doubleEnvironment(dir, device, 'modem 0\nicount.cts 3\nicount.frame 2\nicount.parity 1\nicount.brk 4\nicount.overrun 5\nicount.buf_overrun 6\noutq 4096\n');
  const script = `
import fcntl, json, os, struct, sys, threading, time
TIOCOUTQ, TIOCMIWAIT, TIOCGICOUNT, TIOCM_CTS, TIOCM_DSR = 0x5411, 0x545C, 0x545D, 0x020, 0x100
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
out = {}
woke = []
waiter = threading.Thread(target=lambda: woke.append(fcntl.ioctl(fd, TIOCMIWAIT, TIOCM_CTS)))
waiter.start()
# The wait has begun once the double has logged it; then a line outside the mask changes, then CTS.
log = os.environ['CORVANE_DOUBLE_LOG']
while not (os.path.exists(log) and 'TIOCMIWAIT' in open(log).read()):
    time.sleep(0.001)
state = os.environ['CORVANE_DOUBLE_STATE']
with open(state, 'a') as f: f.write('modem %d\\n' % TIOCM_DSR)
out['waitingAfterDsr'] = waiter.is_alive()
with open(state, 'a') as f: f.write('modem %d\\n' % (TIOCM_DSR | TIOCM_CTS))
waiter.join(10)
out['woke'] = woke
counts = struct.unpack('20i', fcntl.ioctl(fd, TIOCGICOUNT, bytes(80)))
out['icount'] = dict(zip(['cts', 'dsr', 'rng', 'dcd', 'rx', 'tx', 'frame', 'overrun', 'parity', 'brk', 'buf_overrun'], counts))
out['outq'] = struct.unpack('i', fcntl.ioctl(fd, TIOCOUTQ, bytes(4)))[0]
print(json.dumps(out))
`;
  const result = spawnSync('python3', ['-c', script, devicePath(device)], { env, encoding: 'utf8', timeout: 30000 });
  assert.equal(result.status, 0, result.stderr);
  const out = JSON.parse(result.stdout);
  // A change outside the mask does not end the wait; CTS's does.
  assert.deepEqual([out.waitingAfterDsr, out.woke], [true, [0]]);
  // The lines' counters count the changes of the modem lines too: DSR's, then CTS's.
  assert.deepEqual(out.icount, { cts: 4, dsr: 1, rng: 0, dcd: 0, rx: 0, tx: 0, frame: 2, overrun: 5, parity: 1, brk: 4, buf_overrun: 6 });
  assert.equal(out.outq, 4096);
});
