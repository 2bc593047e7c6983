'use strict';
// Run with the ioctl double preloaded (with-double.js): the modem-line events, line errors and
// queue sizes of the port at argv[3], whose peer (the other end of its pair) is argv[4], in the
// scenario named by argv[5], with its JSON argument argv[6]; prints the outcome as JSON.
//
//   waits        waitLines: two waits ended by one change, a change between two waits that the
//                interrupt counters show, and a wait that close ends
//   port-lines   a Port's 'lines' events for the changes given (TIOCM_* bits)
//   reads        low-level reads, one per step: [trigger, bytesToRead], trigger: one byte written
//                at the peer first, so that the next read(2) of the device gets a chunk; each
//                outcome is the bytes in hex or the Error's code
//   port-reads   a Port's 'data' and 'lineError' events in order, for the chunks triggered
//   web-reads    a Web Serial readable: what a reader gets, each line error's name, and a fresh
//                readable after it; the state given grows after the first read
//   queued       getQueued with output the kernel has not taken (the double logs what write(2)
//                took) and input the terminal doubled
const fs = require('node:fs');
const waiting = require('../../support/waiting');

const [binaryPath, device, peer, scenario, argumentJson] = process.argv.slice(2);
const corvane = require(binaryPath);
const { createApi } = require('../../../lib/api');
const { createWebApi } = require('../../../lib/web/api');
const argument = JSON.parse(argumentJson || 'null');

const call = (fn) => waiting.call(fn);
const logLines = () => {
  const file = process.env.CORVANE_DOUBLE_LOG;
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim().split('\n') : [];
};
const count = (request) => logLines().filter((line) => line.startsWith(request)).length;
const untilLogged = (request, atLeast) => waiting.until(() => count(request) >= atLeast, 20000, `${atLeast} ${request} in the log`);
const setState = (text) => fs.appendFileSync(process.env.CORVANE_DOUBLE_STATE, `${text}\n`);
const trigger = () => fs.writeFileSync(peer, '.');
const shown = (error) => (error ? { message: error.message, code: error.code } : null);
const OPEN = { baudRate: 9600, dataBits: 8 };

const scenarios = {
  async waits() {
    const [, fd] = await call((cb) => corvane.open(device, OPEN, cb));
    const out = {};
    // Two waits, one change (CTS) ends both.
    const both = [call((cb) => corvane.waitLines(fd, cb)), call((cb) => corvane.waitLines(fd, cb))];
    await untilLogged('TIOCMIWAIT', 1);
    setState('modem 0x020');
    out.both = (await Promise.all(both)).map(([error, lines]) => shown(error) ?? lines);
    out.waitsForOne = count('TIOCMIWAIT');
    // DSR rises while no wait is pending: the counters have moved, and the next wait ends at once.
    setState('modem 0x120');
    setState('icount.dsr 1');
    const [error, lines] = await call((cb) => corvane.waitLines(fd, cb));
    out.between = shown(error) ?? lines;
    out.waitsAfterBetween = count('TIOCMIWAIT');
    // close ends a wait in the driver.
    const pending = call((cb) => corvane.waitLines(fd, cb));
    await untilLogged('TIOCMIWAIT', out.waitsAfterBetween + 1);
    const order = [];
    const closed = call((cb) => corvane.close(fd, cb)).then(([closeError]) => order.push(['close', shown(closeError)]));
    await pending.then(([waitError]) => order.push(['wait', shown(waitError)]));
    await closed;
    out.closed = order;
    return out;
  },

  async 'port-lines'() {
    const { Port } = createApi(corvane);
    const port = await Port.open(device, OPEN);
    const events = [];
    port.on('error', (error) => events.push(['error', error.message]));
    port.on('lines', (lines) => events.push(lines));
    for (const [index, bits] of argument.entries()) {
      // The change comes once the Port's wait is in the driver (a change in the moment before
      // it enters TIOCMIWAIT would be seen with the next one only, as with any driver).
      await untilLogged('TIOCMIWAIT', index + 1);
      setState(`modem ${bits}`);
      await waiting.until(() => events.length > index, 20000, `the event of modem ${bits}`);
    }
    await port.close();
    return events;
  },

  async reads() {
    const [, fd] = await call((cb) => corvane.open(device, OPEN, cb));
    const out = [];
    for (const step of argument) {
      if (step.state) {
        setState(step.state);
        continue;
      }
      const buffer = Buffer.alloc(step.size ?? 64);
      const reading = call((cb) => corvane.read(fd, buffer, 0, buffer.length, cb));
      if (step.trigger) trigger();
      const [error, read] = await reading;
      out.push(error ? error.code : buffer.toString('hex', 0, read));
    }
    await call((cb) => corvane.close(fd, cb));
    return out;
  },

  async 'port-reads'() {
    const { Port } = createApi(corvane);
    const port = await Port.open(device, OPEN);
    const events = [];
    port.on('error', (error) => events.push(['error', error.message]));
    port.on('lineError', (error) => events.push(['lineError', error.code, error.message]));
    let bytes = 0;
    port.on('data', (chunk) => {
      events.push(['data', chunk.toString('hex')]);
      bytes += chunk.length;
    });
    for (const [state, expected] of argument) {
      if (state) setState(state);
      trigger();
      await waiting.until(() => bytes >= expected, 20000, `${expected} bytes`);
    }
    await port.close();
    return events;
  },

  async 'web-reads'() {
    const { serial } = createWebApi(corvane, { interval: 100 });
    const port = await serial.requestPort({ path: device });
    await port.open({ baudRate: 9600 });
    const out = [];
    let reader = port.readable.getReader();
    trigger();
    out.push(Buffer.from((await reader.read()).value).toString('hex'));
    setState(argument.state);
    trigger();
    for (let step = 0; step < argument.reads; step++) {
      try {
        const { value } = await reader.read();
        out.push(Buffer.from(value).toString('hex'));
      } catch (error) {
        out.push(error.name);
        reader.releaseLock();
        reader = port.readable.getReader();
      }
    }
    reader.releaseLock();
    await port.close();
    return out;
  },

  async queued() {
    const [, fd] = await call((cb) => corvane.open(device, OPEN, cb));
    const out = {};
    // Input: the peer's bytes, 0xFF among them, which the terminal doubles.
    fs.writeFileSync(peer, Buffer.from('ab\xffc\xff\xff', 'latin1'));
    const deadline = Date.now() + 20000;
    for (;;) {
      const [error, queued] = await call((cb) => corvane.getQueued(fd, cb));
      out.input = shown(error) ?? queued;
      if (error || queued.input >= 6 || Date.now() > deadline) break;
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    const buffer = Buffer.alloc(64);
    const [readError, read] = await call((cb) => corvane.read(fd, buffer, 0, 64, cb));
    out.read = readError ? readError.code : buffer.toString('latin1', 0, read);
    // Output: a write nobody at the other end reads, which the kernel takes only in part.
    const size = 1 << 20;
    let written = null;
    corvane.write(fd, Buffer.alloc(size, 0x55), (error) => { written = error ?? 'sent'; });
    await waiting.until(() => count('write') > 0, 20000, 'the first write(2)');
    const [error, queued] = await call((cb) => corvane.getQueued(fd, cb));
    const taken = logLines().filter((line) => line.startsWith('write ')).reduce((sum, line) => sum + Number(line.split(' ')[1]), 0);
    out.output = { error: shown(error), queued, taken, size, written };
    await call((cb) => corvane.close(fd, cb));
    return out;
  },
};

scenarios[scenario]().then((outcome) => process.stdout.write(JSON.stringify(outcome)), (error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
