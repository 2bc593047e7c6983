'use strict';
// Run with the ioctl double preloaded: opens the port, takes the steps given as JSON in argv[3]
// and prints the outcome of each, as JSON, on standard output.
//   ["get"], ["set", {...}], ["getBaudRate"], ["update", {...}], ["close"], ["take", count] (one
//   read of what has come, as Latin-1 text), ["drain-then-close"],
//   ["together", [[name, argument], ...]]: requests made in one tick ("write" takes a text,
//   "sendBreak" milliseconds, "drain" and "close" nothing); the outcome lists [index, ...args]
//   in the order of their callbacks; ["break-then-close", milliseconds]: a break, and close once
//   the double has logged its TIOCSBRK; ["read", peer]: one byte written at the peer (the other end
//   of the pair), then one read of up to 64 bytes, its outcome the bytes in hex.
const fs = require('node:fs');
const waiting = require('../../support/waiting');

const [binaryPath, path, stepsJson] = process.argv.slice(2);
const corvane = require(binaryPath);
const steps = JSON.parse(stepsJson);
const show = (args) => args.map((arg) => (arg instanceof Error ? arg.message : arg === undefined ? '<undefined>' : arg));
const call = (fn) => waiting.call(fn).then(show);

const requests = {
  get: (fd, cb) => corvane.get(fd, cb),
  set: (fd, cb, options) => corvane.set(fd, options, cb),
  getBaudRate: (fd, cb) => corvane.getBaudRate(fd, cb),
  update: (fd, cb, options) => corvane.update(fd, options, cb),
  close: (fd, cb) => corvane.close(fd, cb),
  drain: (fd, cb) => corvane.drain(fd, cb),
  write: (fd, cb, text) => corvane.write(fd, Buffer.from(text), cb),
  sendBreak: (fd, cb, milliseconds) => corvane.sendBreak(fd, milliseconds, cb),
  take: (fd, cb, count) => {
    const buffer = Buffer.alloc(count);
    corvane.read(fd, buffer, 0, count, (error, n) => cb(error, error ? n : buffer.toString('latin1', 0, n)));
  },
};

(async () => {
  const [openStep, ...rest] = steps;
  const opened = await call((cb) => corvane.open(path, openStep[1], cb));
  const outcomes = [opened];
  const fd = opened[1];
  for (const [name, argument] of rest) {
    if (requests[name]) outcomes.push(await call((cb) => requests[name](fd, cb, argument)));
    if (name === 'together') {
      const order = [];
      await Promise.all(argument.map(([each, value], index) =>
        call((cb) => requests[each](fd, cb, value)).then((args) => order.push([index, ...args]))));
      outcomes.push(order);
    }
    if (name === 'read') {
      const buffer = Buffer.alloc(64);
      const reading = call((cb) => corvane.read(fd, buffer, 0, buffer.length, cb));
      fs.writeFileSync(argument, '.');
      const [error, count] = await reading;
      outcomes.push(error ?? buffer.toString('hex', 0, count));
    }
    if (name === 'break-then-close') {
      const breaking = call((cb) => corvane.sendBreak(fd, argument, cb));
      const log = process.env.CORVANE_DOUBLE_LOG;
      await waiting.until(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('TIOCSBRK'), 20000, 'the TIOCSBRK in the log');
      const closed = call((cb) => corvane.close(fd, cb));
      outcomes.push(await breaking, await closed);
    }
    if (name === 'drain-then-close') {
      let drained = null;
      const draining = call((cb) => corvane.drain(fd, cb)).then((args) => { drained = args; return args; });
      // The double holds the output forever: the drain must still wait after a request that does
      // not wait for it (a flush of the input alone).
      await call((cb) => corvane.flush(fd, { output: false }, cb));
      await new Promise((resolve) => setTimeout(resolve, 50));
      outcomes.push(drained === null ? 'waiting' : drained);
      const closed = call((cb) => corvane.close(fd, cb));
      outcomes.push(await draining, await closed);
    }
  }
  process.stdout.write(JSON.stringify(outcomes));
})();
