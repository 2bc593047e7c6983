'use strict';
// Every JavaScript program of the README, as printed, with only its port's path put in: each is
// saved into an application that has the packed package installed, run by this machine's node,
// and judged by what it prints, against what a user would have on the other end: a program on the
// other end of a pseudo-terminal pair, a Modbus device (pymodbus), `corvane serve`, or nothing at
// all (the in-memory pair). A program that loops for ever is ended once it has shown its work.
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { startModbusDevice } = require('./fixtures/modbus-device');
const { packedTarball, installPacked } = require('../support/packed.js');
const { readmePrograms } = require('../support/readme-programs.js');
const { startPair } = require('../../scripts/socat-pairs.js');

const root = path.resolve(__dirname, '..', '..');
const python = '/usr/bin/python3';
const asRoot = process.getuid() === 0 || 'needs root for a private mount namespace (unshare --mount), as CI runs';
const withPymodbus = spawnSync(python, ['-c', 'import pymodbus']).status === 0
  || 'needs pymodbus (Debian package python3-pymodbus)';

// Starts a program of the application; `printed(pattern)` resolves with the match once its standard
// output holds `pattern`, and rejects with all it printed if it ends first.
function start(app, file, args = []) {
  const child = spawn(process.execPath, [file, ...args], { cwd: app, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  let end = null;
  const waiters = new Set();
  const settle = () => {
    for (const waiter of waiters) {
      const match = waiter.pattern.exec(stdout);
      if (match) waiter.resolve(match);
      else if (end) waiter.reject(new Error(`${file} ended (${JSON.stringify(end)}) before it printed ${waiter.pattern}:\n${stdout}${stderr}`));
      else continue;
      waiters.delete(waiter);
    }
  };
  child.stdout.setEncoding('utf8').on('data', (text) => { stdout += text; settle(); });
  child.stderr.setEncoding('utf8').on('data', (text) => { stderr += text; });
  const exited = new Promise((resolve) => child.once('close', (code, signal) => {
    end = { code, signal };
    settle();
    resolve(end);
  }));
  return {
    child,
    exited,
    output: () => ({ stdout, stderr }),
    printed: (pattern) => new Promise((resolve, reject) => {
      waiters.add({ pattern, resolve, reject });
      settle();
    }),
  };
}

// The other end of a pseudo-terminal pair as a modem: reads "AT\r" and answers "OK\r\n". Rejects,
// with what the program printed, when the program ends first.
async function answerAt(Port, link, running) {
  const modem = await Port.open(link, { baudRate: 115200 });
  try {
    const ended = new AbortController();
    running.exited.then(() => ended.abort());
    const request = await modem.readUntil('\r', { signal: ended.signal }).catch((error) => {
      const { stdout, stderr } = running.output();
      throw new Error(`no AT came (${error.message}); the program printed:\n${stdout}${stderr}`);
    });
    assert.equal(request.toString('latin1'), 'AT\r');
    modem.write('OK\r\n');
    await modem.drain();
  } finally {
    await modem.close();
  }
}

// A program that prints what one read of "OK\r\n" took: the reply, or its first part.
function assertPrintedOk({ stdout }) {
  const printed = stdout.replace(/\n$/, '');
  assert.ok(printed.length > 0 && 'OK\r\n'.startsWith(printed), JSON.stringify(stdout));
}

test("the README's programs, as printed", { timeout: 900000 }, async (t) => {
  const programs = readmePrograms();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-readme-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const app = installPacked(packedTarball(), work);
  const corvane = require(path.join(app, 'node_modules', 'corvane'));

  // Saves the program `name` into the application, with each [printed, actual] text replaced (the
  // printed one must be there), as an ECMAScript module when it imports.
  const save = (name, replacements = [], file = `${name}.${/^import /m.test(programs.get(name)) ? 'mjs' : 'js'}`) => {
    let source = programs.get(name);
    assert.ok(source, `the README has no ${name} example`);
    for (const [printed, actual] of replacements) {
      assert.ok(source.includes(printed), `the README's ${name} example names ${printed}:\n${source}`);
      source = source.replaceAll(printed, actual);
    }
    fs.writeFileSync(path.join(app, file), source);
    return file;
  };
  // The port's path in a program: COM3 or /dev/ttyUSB0 as printed, here one end of a pair.
  const onPort = (name, link) => save(name, [
    ...['COM3', '/dev/ttyUSB0'].filter((printed) => programs.get(name).includes(`'${printed}'`)).map((printed) => [`'${printed}'`, JSON.stringify(link)]),
  ]);
  const run = async (t2, name, link, body) => {
    const running = start(app, onPort(name, link));
    t2.after(() => running.child.kill('SIGKILL'));
    return body(running);
  };

  // The frames dumpers, once for each framing: once the program says it reads, the device on the
  // other end sends frames of it (empty ones among them), written out by hand from the framing's
  // rules, and the program prints their bytes in hex, a line each. The Port program ends on
  // Ctrl-C; the Web Serial one loops until it is ended.
  const framings = [
    ['slip', Buffer.from('c00102dbdcc0c003c0', 'hex'), ['0102c0', '03']],
    ['cobs', Buffer.from('0311220233000100', 'hex'), ['11220033', '']],
    ['length-prefixed', Buffer.from('0002abcd00000001ef', 'hex'), ['abcd', '', 'ef']],
    ['nmea', Buffer.from('$GPGGA,123519,4807.038,N\r\n$GPRMC,1\n'), ['$GPGGA,123519,4807.038,N', '$GPRMC,1'].map((t) => Buffer.from(t).toString('hex'))],
  ];
  const printsFrames = async (t2, name, endsOnCtrlC) => {
    const file = save(name);
    for (const [framing, bytes, frames] of framings) {
      const { links } = startPair();
      const running = start(app, file, [links[0], framing]);
      t2.after(() => running.child.kill('SIGKILL'));
      await running.printed(/^reading .*\n/);
      const device = await corvane.Port.open(links[1], { baudRate: 115200 });
      device.write(bytes);
      await running.printed(new RegExp(`^(.*\n){${1 + frames.length}}`));
      await device.close();
      if (endsOnCtrlC) {
        running.child.kill('SIGINT');
        assert.deepEqual(await running.exited, { code: 0, signal: null }, running.output().stderr);
      }
      assert.equal(running.output().stdout, [`reading ${framing} frames from ${links[0]}`, ...frames, ''].join('\n'), framing);
    }
  };

  // How each program is run, by its name; every program of the README has a row.
  const runs = {
    'framing-port': (t2) => printsFrames(t2, 'framing-port', true),
    'framing-web': (t2) => printsFrames(t2, 'framing-web', false),
    'quick-start': async (t2) => {
      const { links } = startPair();
      await run(t2, 'quick-start', links[0], async (running) => {
        await answerAt(corvane.Port, links[1], running);
        assert.deepEqual(await running.exited, { code: 0, signal: null }, running.output().stderr);
        assert.equal(running.output().stdout, 'OK\n');
      });
    },
    callback: async (t2) => {
      const { links } = startPair();
      await run(t2, 'callback', links[0], async (running) => {
        await answerAt(corvane.Port, links[1], running);
        assert.deepEqual(await running.exited, { code: 0, signal: null }, running.output().stderr);
        assertPrintedOk(running.output());
      });
    },
    promise: async (t2) => {
      const { links } = startPair();
      await run(t2, 'promise', links[0], async (running) => {
        await answerAt(corvane.Port, links[1], running);
        assert.deepEqual(await running.exited, { code: 0, signal: null }, running.output().stderr);
        assertPrintedOk(running.output());
      });
    },
    // Loops until Ctrl-C. The program's open empties the port's queues, so a line sent before it
    // may be lost: a line goes every 50 ms until two have shown; once the last one sent has shown,
    // SIGINT ends the loop and the program.
    readline: async (t2) => {
      const { links } = startPair();
      const sender = await corvane.Port.open(links[1], { baudRate: 115200 });
      t2.after(() => sender.close());
      await run(t2, 'readline', links[0], async (running) => {
        const shown = running.printed(/^line \d+\nline \d+\n/m);
        let sent = 0;
        let waiting = true;
        shown.then(() => { waiting = false; }, () => { waiting = false; });
        while (waiting) {
          sender.write(`line ${sent++}\r\n`);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        await shown;
        await running.printed(new RegExp(`^line ${sent - 1}\n`, 'm'));
        running.child.kill('SIGINT');
        assert.deepEqual(await running.exited, { code: 0, signal: null }, running.output().stderr);
        const lines = running.output().stdout.trimEnd().split('\n');
        assert.equal(lines.pop(), 'port closed');
        const first = Number(/^line (\d+)$/.exec(lines[0])?.[1]);
        assert.deepEqual(lines, Array.from({ length: sent - first }, (_, i) => `line ${first + i}`), 'each line once, in order');
      });
    },
    // A module of its own, saved under the name that the loop requires; the loop polls for ever.
    modbus: { skip: withPymodbus !== true && withPymodbus, by: 'modbus-loop' },
    'modbus-loop': { skip: withPymodbus !== true && withPymodbus, run: async (t2) => {
      const { links } = startPair();
      const stop = await startModbusDevice(links[1]);
      t2.after(stop);
      save('modbus', [], 'modbus.js');
      await run(t2, 'modbus-loop', links[0], async (running) => {
        await running.printed(/^(.*)\n(.*)\n/);
        running.child.kill('SIGTERM');
        await running.exited;
        const [first, second] = running.output().stdout.split('\n');
        assert.deepEqual([first, second], ['[ 100, 101, 102, 103 ]', '[ 100, 101, 102, 103 ]'], running.output().stderr);
      });
    } },
    // The ports of the sysfs fixture, over which the program runs in a private mount namespace.
    list: { skip: asRoot !== true && asRoot, run: () => {
      const { runWithSysfsFixture } = require('../../scripts/sysfs-namespace.js');
      const sysfs = require('../fixtures/sysfs');
      const result = runWithSysfsFixture(sysfs, [save('list')], { cwd: app });
      assert.equal(result.status, 0, result.stderr);
      assert.equal(result.stdout, sysfs.expected.map((port) => `${port.path} ${port.friendlyName ?? ''}\n`).join(''));
    } },
    // Watches until Ctrl-C: its first line is this machine's list; SIGINT closes the watcher, which
    // is all that keeps the program alive.
    watch: async (t2) => {
      const running = start(app, save('watch'));
      t2.after(() => running.child.kill('SIGKILL'));
      const [line] = await running.printed(/^.*\n/);
      const ports = await new Promise((resolve, reject) => corvane.list((error, list) => (error ? reject(error) : resolve(list))));
      assert.equal(line, `present: ${ports.map((port) => port.path).join(' ') || 'none'}\n`);
      running.child.kill('SIGINT');
      assert.deepEqual(await running.exited, { code: 0, signal: null }, running.output().stderr);
    },
    // Prints what the device sends and survives its unplug: the pair's socat ends and starts again
    // with the same links, and the program opens the port again by itself.
    'survive-unplug': async (t2) => {
      let pair = startPair();
      const { dir, links } = pair;
      t2.after(() => pair.end());
      const send = async (text) => {
        const device = await corvane.Port.open(links[1], { baudRate: 115200 });
        device.write(text);
        await device.drain();
        await device.close();
      };
      await run(t2, 'survive-unplug', links[0], async (running) => {
        await running.printed(/^open\n/);
        await send('before\n');
        await running.printed(/before\n/);
        await pair.end();
        await running.printed(/lost \(EIO\)\n/);
        pair = startPair({ dir, names: ['a', 'b'] });
        const back = Date.now();
        await running.printed(/lost \(EIO\)\nopen\n/);
        t2.diagnostic(`open again ${Date.now() - back} ms after the port came back`);
        await send('after\n');
        await running.printed(/after\n/);
        running.child.kill('SIGTERM');
        await running.exited;
        assert.equal(running.output().stdout, 'open\nbefore\nlost (EIO)\nopen\nafter\n', running.output().stderr);
      });
    },
    'port-pair': async (t2) => {
      const running = start(app, save('port-pair'));
      t2.after(() => running.child.kill('SIGKILL'));
      assert.deepEqual(await running.exited, { code: 0, signal: null }, running.output().stderr);
      assert.equal(running.output().stdout, 'OK\nCTS false\nerror EIO\nclosed\n');
    },
    // The remote port is `corvane serve` of the installed package on one end of a pair, the modem
    // on the other.
    remote: async (t2) => {
      const { links } = startPair();
      const serve = start(app, path.join('node_modules', 'corvane', 'bin', 'corvane.js'), ['serve', links[0], '--listen', '127.0.0.1:0']);
      t2.after(() => serve.child.kill('SIGKILL'));
      const [, address] = await serve.printed(/ on (127\.0\.0\.1:\d+)\n/);
      const running = start(app, save('remote', [["'rfc2217://lab-pi:2217'", JSON.stringify(`rfc2217://${address}`)]]));
      t2.after(() => running.child.kill('SIGKILL'));
      await answerAt(corvane.Port, links[1], running);
      assert.deepEqual(await running.exited, { code: 0, signal: null }, running.output().stderr);
      assert.equal(running.output().stdout, 'OK\n');
      serve.child.kill('SIGINT');
      assert.deepEqual(await serve.exited, { code: 0, signal: null }, serve.output().stderr);
    },
    // Needs a port with a USB identity: the Linux suite runs it over the sysfs fixture.
    'web-serial': { by: 'test/web/readme-example.test.js' },
  };

  await t.test('every program has its markers and a way to be run, and every way a program', () => {
    assert.deepEqual([...programs.keys()].sort(), Object.keys(runs).sort());
  });
  for (const [name, how] of Object.entries(runs)) {
    if (how.by) {
      await t.test(`${name}: run by ${how.by}`, { skip: how.skip }, () => {
        if (runs[how.by]) return assert.equal(typeof (runs[how.by].run || runs[how.by]), 'function');
        return assert.match(fs.readFileSync(path.join(root, how.by), 'utf8'), new RegExp(`<!-- ${name}-example -->`),
          `${how.by} runs the ${name} example`);
      });
      continue;
    }
    const body = typeof how === 'function' ? how : how.run;
    await t.test(name, { skip: how.skip, timeout: 120000 }, body);
  }
});
