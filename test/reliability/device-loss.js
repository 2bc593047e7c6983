'use strict';
// The device-loss harness: a port whose device goes away while requests are
// pending on it, as when a USB adapter is unplugged.
//
// losePort() opens a pair, starts a read and a write (and natively a drain)
// that cannot end by themselves, has the device removed under them
// (removeDevice(name): the simulated platform's unplug, or the Wine session
// ending the socat pair), and then asks every request of the module of the
// lost port. Every pending and every later request must end through its
// callback, exactly once, with an Error; close must still work; opening the
// port again must fail; nothing may hang. The figures list each request with
// the text it ended with, and those that failed their Error's code.
const { Ledger, shapeOf } = require('./ledger');

// The request that each later call makes of the lost port, by function. The
// flush comes first: it would end the write if that were called before it.
function laterRequests(corvane, fd) {
  return {
    flush: (cb) => corvane.flush(fd, cb),
    write: (cb) => corvane.write(fd, Buffer.from('after'), cb),
    read: (cb) => corvane.read(fd, Buffer.alloc(4), 0, 4, cb),
    drain: (cb) => corvane.drain(fd, cb),
    set: (cb) => corvane.set(fd, { rts: true, dtr: true }, cb),
    get: (cb) => corvane.get(fd, cb),
    getBaudRate: (cb) => corvane.getBaudRate(fd, cb),
    update: (cb) => corvane.update(fd, { baudRate: 9600 }, cb),
  };
}

// options: corvane, name and peer (a null-modem pair), removeDevice() (resolves
// once the device is gone), holdOutput(bool) natively (so that the write and
// the drain stay pending), whenPending(n) where the platform shows that n
// requests are pending (the simulated one), hangTimeoutMs, pendingWriteBytes,
// and mayStillWork:
// the later requests that the system still carries out on the lost port (the
// module reports what the system answers; it invents no failure).
async function losePort(o) {
  const { corvane } = o;
  const ledger = new Ledger();
  const before = { memory: process.memoryUsage() };
  const ended = {};
  const codes = {};
  const call = (label, name, invoke) => new Promise((resolve) => {
    const outcome = ledger.call(label, invoke, shapeOf(name, 4), (args) => {
      ended[label] = args[0] === null ? (args.length > 1 ? ['null', args[1]] : 'null') : args[0].message;
      if (args[0]) codes[label] = args[0].code;
      resolve(args);
    });
    if (outcome.threw !== undefined) {
      ledger.fault(label, `threw ${outcome.threw.message}`);
      resolve([outcome.threw]);
    }
  });
  const open = (name) => call(`open ${name}`, 'open',
    (cb) => corvane.open(name, { baudRate: 115200, dataBits: 8 }, cb));

  const [[errorA, fd], [errorB, peerFd]] = await Promise.all([open(o.name), open(o.peer)]);
  if (errorA || errorB) throw new Error(`the pair did not open: ${(errorA || errorB).message}`);
  if (o.holdOutput) o.holdOutput(true);

  // The pending read is made in the callback of a read that got a byte: it is
  // with the device at once (inside Wine on the thread of the read before it).
  const primer = call('primer read', 'read', (cb) => corvane.read(fd, Buffer.alloc(16), 0, 16, cb));
  const sent = call('primer write', 'write', (cb) => corvane.write(peerFd, Buffer.from('p'), cb));
  await primer;
  const pending = [
    call('pending read', 'read', (cb) => corvane.read(fd, Buffer.alloc(16), 0, 16, cb)),
    // More than the way to the peer buffers, so that it waits.
    call('pending write', 'write', (cb) => corvane.write(fd, Buffer.alloc(o.pendingWriteBytes, 0x55), cb)),
  ];
  if (o.holdOutput) pending.push(call('pending drain', 'drain', (cb) => corvane.drain(fd, cb)));
  await sent;
  // The drain waits behind the write in the port's queue: the device holds
  // the read and the write.
  if (o.whenPending) await o.whenPending(2);
  const early = Object.keys(ended).filter((label) => label.startsWith('pending'));
  if (early.length) ledger.fault('setup', `ended before the removal: ${early.join(', ')}`);

  await o.removeDevice();
  const pendingEnded = await ledger.settle(0, o.hangTimeoutMs);
  await Promise.all(pendingEnded ? pending : []);

  const later = laterRequests(corvane, fd);
  await Promise.all(Object.entries(later).map(([name, invoke]) => call(`later ${name}`, name, invoke)));
  await call('close', 'close', (cb) => corvane.close(fd, cb));
  await call('open again', 'open', (cb) => corvane.open(o.name, { baudRate: 115200, dataBits: 8 }, cb))
    .then(async ([error, again]) => {
      if (!error) await call('close the reopened', 'close', (cb) => corvane.close(again, cb));
    });
  await call('close peer', 'close', (cb) => corvane.close(peerFd, cb));
  const settled = await ledger.settle(0, o.hangTimeoutMs);

  // What must have happened: every request of the lost port ended with an
  // Error, its close with null, and its reopening with an Error.
  for (const [label, outcome] of Object.entries(ended)) {
    const mustFail = (label.startsWith('pending') || label.startsWith('later') || label === 'open again')
      && !(o.mayStillWork || []).includes(label);
    if (mustFail && !(typeof outcome === 'string' && outcome !== 'null')) ledger.fault(label, `ended with ${outcome}`);
  }
  if (ended.close !== 'null') ledger.fault('close', `ended with ${ended.close}`);
  if (!settled || !pendingEnded) ledger.fault('removal', `hung: ${ledger.hangs().join(', ')}`);
  return { ...ledger.figures(), faultList: ledger.faults, ended, codes, hangingCalls: ledger.hangs(), before,
    after: { memory: process.memoryUsage() } };
}

module.exports = { losePort };
