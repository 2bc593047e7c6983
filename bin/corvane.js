#!/usr/bin/env node
'use strict';
// The corvane command: `corvane list` shows the serial ports, `corvane monitor <path>` connects
// standard input and output to one of them.
//
// Wrong arguments print one line and exit with status 2; a failure of the port prints one line and
// exits with status 1. The module is loaded only once a command needs it, so that --help and
// argument errors work where it cannot load.

const USAGE = {
  main: `Usage: corvane <command> [options]

Commands:
  list                 show the serial ports present
  monitor <path>       relay standard input to a port and what it receives to standard output

Options:
  -h, --help           show this help, or a command's help after its name
  --version            show the version of corvane
`,
  list: `Usage: corvane list [--json]

Shows the serial ports present: path, manufacturer, serial number, vendor:product
and friendly name, one port a line.

Options:
  --json               print the ports as a JSON array of objects, all eight fields each
                       (path, manufacturer, serialNumber, pnpId, locationId, friendlyName,
                       vendorId, productId; null where the system does not know the value)
  -h, --help           show this help
`,
  monitor: `Usage: corvane monitor <path> [options]

Opens the port <path> (such as COM3, or /dev/ttyUSB0 on Linux), sends it what
arrives on standard input and writes what it receives to standard output, until the
end of input or Ctrl-C; then it closes the port.

Options:
  --baud <n>           bits per second (default 9600)
  --data-bits <n>      5, 6, 7 or 8 (default 8)
  --parity <p>         none, even, odd, mark or space (default none)
  --stop-bits <n>      1, 1.5 or 2 (default 1)
  --rtscts             RTS/CTS hardware flow control
  -h, --help           show this help
`,
};

const PARITIES = ['none', 'even', 'odd', 'mark', 'space'];
const MAX_BAUD = 2147483647;

class UsageError extends Error {}

// Splits `--name=value` and `--name value`; returns [name, value or undefined, next index].
function takeOption(args, i, needsValue) {
  const arg = args[i];
  const eq = arg.indexOf('=');
  const name = eq === -1 ? arg : arg.slice(0, eq);
  if (eq !== -1) {
    if (!needsValue) throw new UsageError(`${name} takes no value`);
    return [name, arg.slice(eq + 1), i + 1];
  }
  if (!needsValue) return [name, undefined, i + 1];
  if (i + 1 >= args.length) throw new UsageError(`${name} needs a value`);
  return [name, args[i + 1], i + 2];
}

function positiveInteger(name, text, max) {
  const n = Number(text);
  if (!/^\d+$/.test(text) || n < 1 || n > max) {
    throw new UsageError(`${name} must be an integer from 1 to ${max}, not '${text}'`);
  }
  return n;
}

function oneOf(name, text, values) {
  const found = values.find((v) => String(v) === text);
  if (found === undefined) throw new UsageError(`${name} must be one of ${values.join(', ')}, not '${text}'`);
  return found;
}

// The options of `monitor`: flag name, whether it takes a value, and what to do with it.
const MONITOR_OPTIONS = {
  '--baud': [true, (o, v, n) => { o.baudRate = positiveInteger(n, v, MAX_BAUD); }],
  '--data-bits': [true, (o, v, n) => { o.dataBits = oneOf(n, v, [5, 6, 7, 8]); }],
  '--parity': [true, (o, v, n) => { o.parity = oneOf(n, v, PARITIES); }],
  '--stop-bits': [true, (o, v, n) => { o.stopBits = oneOf(n, v, [1, 1.5, 2]); }],
  '--rtscts': [false, (o) => { o.rtscts = true; }],
};

// Turns the arguments after `corvane` into what to do:
//   { command: 'help', topic }, { command: 'version' },
//   { command: 'list', json }, { command: 'monitor', path, options }.
// Throws a UsageError, whose `command` names the command it is about, for anything else.
function parseArgs(args) {
  const [command, ...rest] = args;
  if (command === undefined) throw new UsageError('no command given');
  if (command === '-h' || command === '--help' || command === 'help') return { command: 'help', topic: 'main' };
  if (command === '--version') return { command: 'version' };
  if (!(command in USAGE) || command === 'main') {
    throw new UsageError(command.startsWith('-') ? `unknown option ${command}` : `unknown command '${command}'`);
  }
  if (rest.includes('-h') || rest.includes('--help')) return { command: 'help', topic: command };
  try {
    return command === 'list' ? parseList(rest) : parseMonitor(rest);
  } catch (error) {
    if (error instanceof UsageError) error.command = command;
    throw error;
  }
}

function parseList(args) {
  let json = false;
  for (const arg of args) {
    if (arg === '--json') json = true;
    else if (arg.startsWith('-')) throw new UsageError(`unknown option ${arg.split('=')[0]}`);
    else throw new UsageError(`unexpected argument '${arg}'`);
  }
  return { command: 'list', json };
}

function parseMonitor(args) {
  const options = { baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false };
  let path;
  for (let i = 0; i < args.length;) {
    const arg = args[i];
    if (!arg.startsWith('-')) {
      if (path !== undefined) throw new UsageError(`unexpected argument '${arg}'`);
      path = arg;
      i += 1;
      continue;
    }
    const option = MONITOR_OPTIONS[arg.split('=')[0]];
    if (!option) throw new UsageError(`unknown option ${arg.split('=')[0]}`);
    const [needsValue, apply] = option;
    const [name, value, next] = takeOption(args, i, needsValue);
    apply(options, value, name);
    i = next;
  }
  if (path === undefined) throw new UsageError('the port is missing, as in: corvane monitor COM3');
  return { command: 'monitor', path, options };
}

// The ports as an aligned table, one line each, under a header; no trailing blanks.
function formatTable(ports) {
  const header = ['PATH', 'MANUFACTURER', 'SERIAL NUMBER', 'VENDOR:PRODUCT', 'FRIENDLY NAME'];
  const rows = ports.map((p) => [
    p.path ?? '',
    p.manufacturer ?? '',
    p.serialNumber ?? '',
    p.vendorId || p.productId ? `${p.vendorId ?? ''}:${p.productId ?? ''}` : '',
    p.friendlyName ?? '',
  ]);
  const widths = header.map((h, c) => Math.max(h.length, ...rows.map((r) => r[c].length)));
  const line = (cells) => cells.map((cell, c) => cell.padEnd(widths[c])).join('  ').trimEnd();
  return [header, ...rows].map(line).join('\n') + '\n';
}

// The ports as JSON: every object with all eight keys, null for an unknown value (JSON has no
// undefined, and a dropped key would look like a different shape).
function formatJson(ports) {
  const keys = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName', 'vendorId', 'productId'];
  const objects = ports.map((p) => Object.fromEntries(keys.map((k) => [k, p[k] ?? null])));
  return JSON.stringify(objects, null, 2) + '\n';
}

function listPorts(corvane, io, json) {
  return new Promise((resolve) => {
    corvane.list((error, ports) => {
      if (error) {
        io.stderr.write(`corvane: ${error.message}\n`);
        resolve(1);
      } else if (json) {
        io.stdout.write(formatJson(ports));
        resolve(0);
      } else {
        io.stdout.write(ports.length ? formatTable(ports) : 'No serial ports found.\n');
        resolve(0);
      }
    });
  });
}

function describeLine(options) {
  const parity = options.parity[0].toUpperCase();
  return `${options.baudRate} baud, ${options.dataBits}${parity}${options.stopBits}${options.rtscts ? ', RTS/CTS' : ''}`;
}

// Relays between the port and the standard streams. Resolves with the exit status once the port
// is closed: 0 after the end of input or an interrupt, 1 after a failure.
//
// One read and at most one write are pending at a time: standard input is paused while a chunk is
// being written, and the next read waits until standard output has taken the last one.
function monitor(corvane, io, path, options) {
  return new Promise((resolve) => {
    let fd;
    let closing = false;
    let writing = false;
    let inputEnded = false;
    let status = 0;

    const fail = (error) => {
      if (closing) return; // an ending caused by the close itself
      io.stderr.write(`corvane: ${error.message}\n`);
      status = 1;
      finish();
    };

    // Ends the session: nothing more is read from standard input, and the port is closed once
    // the write under way (if any) has called back. Its pending read then ends as aborted.
    const finish = () => {
      if (closing) return;
      closing = true;
      io.signals.removeListener('SIGINT', onInterrupt);
      io.stdin.removeListener('data', onData);
      io.stdin.removeListener('end', onEnd);
      io.stdin.pause();
      if (!writing) closePort();
    };

    const closePort = () => {
      corvane.close(fd, (error) => {
        if (error) {
          io.stderr.write(`corvane: ${error.message}\n`);
          status = 1;
        }
        resolve(status);
      });
    };

    const readNext = () => {
      if (closing) return;
      const buffer = Buffer.alloc(4096);
      corvane.read(fd, buffer, 0, buffer.length, (error, bytesRead) => {
        if (closing) return; // the read that close cancels
        if (error) return fail(error);
        if (io.stdout.write(buffer.subarray(0, bytesRead))) readNext();
        else io.stdout.once('drain', readNext);
      });
    };

    // The end of input: what was written must have left the port before it is closed.
    const drainAndFinish = () => {
      corvane.drain(fd, (error) => (error ? fail(error) : finish()));
    };

    function onData(chunk) {
      writing = true;
      io.stdin.pause();
      corvane.write(fd, chunk, (error) => {
        writing = false;
        if (closing) return closePort();
        if (error) return fail(error);
        if (inputEnded) drainAndFinish();
        else io.stdin.resume();
      });
    }

    function onEnd() {
      inputEnded = true;
      if (!writing) drainAndFinish();
    }

    function onInterrupt() {
      finish();
    }

    corvane.open(path, options, (error, openedFd) => {
      if (error) {
        io.stderr.write(`corvane: ${error.message}\n`);
        resolve(1);
        return;
      }
      fd = openedFd;
      io.stderr.write(`corvane: ${path} open (${describeLine(options)}); end of input or Ctrl-C closes it\n`);
      io.signals.on('SIGINT', onInterrupt);
      io.stdin.on('data', onData);
      io.stdin.on('end', onEnd);
      io.stdin.resume();
      readNext();
    });
  });
}

// Runs one command line. `io` holds the streams (stdin, stdout, stderr), the emitter of SIGINT
// (signals) and the module loader (load), so that a test can give its own. Resolves with the exit
// status.
async function main(args, io) {
  let request;
  try {
    request = parseArgs(args);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    const where = error.command ? `corvane ${error.command}` : 'corvane';
    io.stderr.write(`${where}: ${error.message} (see ${where} --help)\n`);
    return 2;
  }
  if (request.command === 'help') {
    io.stdout.write(USAGE[request.topic]);
    return 0;
  }
  if (request.command === 'version') {
    io.stdout.write(`${require('../package.json').version}\n`);
    return 0;
  }
  let corvane;
  try {
    corvane = io.load();
  } catch (error) {
    io.stderr.write(`corvane: ${error.message}\n`);
    return 1;
  }
  if (request.command === 'list') return listPorts(corvane, io, request.json);
  return monitor(corvane, io, request.path, request.options);
}

module.exports = { main, parseArgs, formatTable, formatJson, UsageError };

if (require.main === module) {
  const io = {
    stdin: process.stdin,
    stdout: process.stdout,
    stderr: process.stderr,
    signals: process,
    load: () => require('../index.js'),
  };
  main(process.argv.slice(2), io).then((status) => {
    // Standard input may still hold the loop open (after Ctrl-C): leave once the output is out.
    process.stderr.write('', () => process.stdout.write('', () => process.exit(status)));
  });
}
