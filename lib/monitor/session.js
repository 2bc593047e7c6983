'use strict';
// `corvane monitor`: relays between a port and the standard streams. On a terminal it is a
// terminal program: keys go out as typed (keys.js: Enter as --eol says, Ctrl-] quits, Ctrl-T opens
// the menu of line controls), and what comes is shown as --hex and --timestamps say (view.js).
// Otherwise standard input goes to the port unchanged, and at its end the monitor waits until it
// has left the port, then --wait milliseconds for the reply, and closes.
//
// Back-pressure both ways: the port's stream pauses while standard output is full, and standard
// input pauses while the port's write queue is past its high-water mark.

const fs = require('node:fs');
const { Transform } = require('node:stream');
const { KeyReader, menuText } = require('./keys');
const { ReceivedView, logLine } = require('./view');

const PULSE_MS = 100;

const describeLine = (options) => {
  const parity = options.parity[0].toUpperCase();
  return `${options.baudRate} baud, ${options.dataBits}${parity}${options.stopBits}${options.rtscts ? ', RTS/CTS' : ''}`;
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Opens the log, or resolves with null without one; rejects when the file cannot be opened.
function openLog(file) {
  if (!file) return Promise.resolve(null);
  return new Promise((resolve, reject) => {
    const stream = fs.createWriteStream(file, { flags: 'a' });
    stream.once('open', () => resolve(stream));
    stream.once('error', reject);
  });
}

// The menu's commands on the port; each says on standard error what it did. They run one after
// the other, in the order of the keys.
function menuCommands(port, io, view, lines) {
  const say = (text) => io.stderr.write(`corvane: ${text}\n`);
  const setLine = async (name, on) => {
    await port.set({ [name]: on });
    lines[name] = on;
  };
  return {
    p: async () => {
      await setLine('dtr', false);
      await sleep(PULSE_MS);
      await setLine('dtr', true);
      say(`DTR pulsed low for ${PULSE_MS} ms, now on`);
    },
    d: async () => {
      await setLine('dtr', !lines.dtr);
      say(`DTR ${lines.dtr ? 'on' : 'off'}`);
    },
    r: async () => {
      await setLine('rts', !lines.rts);
      say(`RTS ${lines.rts ? 'on' : 'off'}`);
    },
    b: async () => {
      await port.sendBreak();
      say('break sent');
    },
    h: async () => {
      view.hex = !view.hex;
      say(`hex view ${view.hex ? 'on' : 'off'}`);
    },
    '?': async () => say(`Ctrl-T, then:\n${menuText('  ')}\nCtrl-] quits.`),
    baud: async (baudRate) => {
      await port.update({ baudRate });
      say(`${baudRate} baud`);
    },
  };
}

// Resolves with the exit status once the port is closed: 0 after the end of input, Ctrl-] or an
// interrupt, 1 after a failure.
async function monitor(corvane, io, { path, options, wait, echo, eol, hex, timestamps, log: logFile }) {
  let log;
  try {
    log = await openLog(logFile);
  } catch (error) {
    io.stderr.write(`corvane: the log ${logFile} cannot be opened: ${error.message}\n`);
    return 1;
  }
  let port;
  try {
    port = await corvane.Port.open(path, options);
  } catch (error) {
    io.stderr.write(`corvane: ${error.message}\n`);
    if (log) log.end();
    return 1;
  }
  // On a terminal each key goes out as typed: no line editing, no local echo, no signal keys.
  const raw = Boolean(io.stdin.isTTY && io.stdin.setRawMode);
  if (raw) io.stdin.setRawMode(true);
  const ending = raw ? 'Ctrl-] quits, Ctrl-T ? lists the menu' : 'end of input or Ctrl-C closes it';
  io.stderr.write(`corvane: ${path} open (${describeLine(options)}); ${ending}\n`);

  const view = new ReceivedView({ hex, timestamps });
  const keys = raw ? new KeyReader({ eol }) : null;
  const lines = { dtr: options.dtr, rts: options.rts };
  const commands = menuCommands(port, io, view, lines);
  let commandsDone = Promise.resolve();
  const run = (command, ...args) => {
    commandsDone = commandsDone.then(() => command(...args)).catch((error) => io.stderr.write(`corvane: ${error.message}\n`));
  };
  const shown = new Transform({
    transform(chunk, encoding, callback) {
      if (log) log.write(logLine('<', chunk));
      callback(null, view.show(chunk));
    },
  });

  return new Promise((resolve) => {
    let status = 0;
    let finished = false;
    let waitTimer = null;

    const finish = async () => {
      if (finished) return;
      finished = true;
      clearTimeout(waitTimer);
      io.signals.removeListener('SIGINT', finish);
      io.stdin.removeListener('data', onData);
      io.stdin.removeListener('end', onEnd);
      io.stdin.pause();
      if (raw) io.stdin.setRawMode(false);
      port.unpipe(shown);
      shown.unpipe(io.stdout);
      await commandsDone;
      try {
        await port.close();
      } catch (error) {
        io.stderr.write(`corvane: ${error.message}\n`);
        status = 1;
      }
      if (log) await new Promise((done) => log.end(done));
      resolve(status);
    };

    const send = (chunk) => {
      if (log) log.write(logLine('>', chunk));
      if (echo) io.stdout.write(chunk);
      if (!port.write(chunk)) {
        io.stdin.pause();
        port.once('drain', () => { if (!finished) io.stdin.resume(); });
      }
    };

    // The keys of a terminal; standard input otherwise goes out as it comes.
    function onData(chunk) {
      if (!keys) {
        send(chunk);
        return;
      }
      for (const action of keys.read(chunk)) {
        if (action.send) send(action.send);
        else if (action.quit) finish();
        else if (action.command) run(commands[action.command]);
        else if (action.prompt) io.stderr.write('corvane: baud rate: ');
        else if (action.echo) io.stderr.write(action.echo);
        else if ('baud' in action) {
          io.stderr.write('\n');
          run(commands.baud, action.baud);
        } else if (action.cancel) io.stderr.write('\ncorvane: the baud rate stays\n');
        else if (action.unknown !== undefined) io.stderr.write(`corvane: Ctrl-T ${JSON.stringify(action.unknown)} is no menu key; Ctrl-T ? lists them\n`);
      }
    }

    // What was written must have left the port; then the device has `wait` ms to answer.
    function onEnd() {
      port.drain().then(() => {
        if (!finished) waitTimer = setTimeout(finish, wait);
      }, () => {});
    }

    port.on('error', (error) => {
      io.stderr.write(`corvane: ${error.message}\n`);
      status = 1;
      finish();
    });
    port.pipe(shown).pipe(io.stdout, { end: false });
    io.signals.on('SIGINT', finish);
    io.stdin.on('data', onData);
    io.stdin.on('end', onEnd);
    io.stdin.resume();
  });
}

module.exports = { monitor };
