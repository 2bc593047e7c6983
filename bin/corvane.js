#!/usr/bin/env node
'use strict';
// The corvane command: `corvane list` shows the serial ports, `corvane monitor <path>` connects
// standard input and output to one of them, `corvane serve <path>` shares one over the network.
//
// Wrong arguments print one line and exit with status 2; a failure of the port prints one line and
// exits with status 1. The module is loaded only once a command needs it, so that --help and
// argument errors work where it cannot load.

const util = require('node:util');
const { MAX_MS } = require('../lib/abort');
const { DATA_BITS, MAX_BAUD_RATE, OPEN_DEFAULTS, PARITIES, STOP_BITS } = require('../lib/options');
const { EOL, menuText } = require('../lib/monitor/keys');
const { parseAllow, parseListen } = require('../lib/network/server/listen');
const { PORT_KEYS } = require('../lib/port-keys');

// A port of the system the tool runs on, for the examples.
const EXAMPLE_PATH = process.platform === 'win32' ? 'COM3' : '/dev/ttyUSB0';

const orList = (values) => `${values.slice(0, -1).join(', ')} or ${values[values.length - 1]}`;
const onOff = (on) => (on ? 'on' : 'off');
// The line settings that monitor and serve share, with the Port's values and defaults.
const LINE_HELP = `  --data-bits <n>      ${orList(DATA_BITS)} (default ${OPEN_DEFAULTS.dataBits})
  --parity <p>         ${orList(PARITIES)} (default ${OPEN_DEFAULTS.parity})
  --stop-bits <n>      ${orList(STOP_BITS)} (default ${OPEN_DEFAULTS.stopBits})
  --rtscts             RTS/CTS hardware flow control`;

const USAGE = {
  main: `Usage: corvane <command> [options]

Commands:
  list                 show the serial ports present
  monitor <path>       relay standard input to a port and what it receives to standard output
  serve <path>         share a port over the network (RFC 2217, or raw TCP)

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

Opens the port <path> (such as ${EXAMPLE_PATH}) for this program alone, sends it
what arrives on standard input and writes what it receives to standard output.
On a terminal, keys go to the port as they are typed (Ctrl-C too, as 0x03),
Enter sends what --eol says, Ctrl-] quits, and Ctrl-T opens the menu. Otherwise,
at the end of input it waits for the device's reply (--wait), then closes the
port. Ctrl-C closes it at any time.

Options:
  --baud <n>           bits per second (default ${OPEN_DEFAULTS.baudRate})
${LINE_HELP}
  --dtr <on|off>       DTR while the port is open (default ${onOff(OPEN_DEFAULTS.dtr)})
  --rts <on|off>       RTS while the port is open (default ${onOff(OPEN_DEFAULTS.rts)})
  --no-lock            share the port with other programs (by default a second
                       open of it is refused while the monitor has it)
  --eol <${Object.keys(EOL).join('|')}>   what Enter sends on a terminal (default cr)
  --hex                show what is received in hex, 16 bytes a line
  --timestamps         begin each line received with the time
  --log <file>         add both directions to <file>, a line per chunk in hex:
                       "<time> < ..." received, "<time> > ..." sent
  --wait <ms>          after the end of input, how long to wait for the reply
                       before closing (default 500)
  --echo               also write what is sent to standard output
  -h, --help           show this help

The menu, on a terminal: Ctrl-T, then
${menuText('  ')}
`,
  serve: `Usage: corvane serve <path> --listen [host:]port [options]

Shares the port <path> over TCP as an RFC 2217 server (Telnet COM Port Control:
clients such as rfc2217://host:port ports and pyserial's rfc2217:// URLs set its
speed, data bits, parity, stop bits, flow control and lines, and see its modem
lines), or with --raw as plain bytes. One client at a time: another client that
connects meanwhile is told "Port already in use" and let go. Each connection is
printed. Ctrl-C stops the server.

Options:
  --listen [host:]port the address to listen on (no host: this machine alone,
                       127.0.0.1 and ::1; a host such as 0.0.0.0 or [::] lets
                       other machines in; port 0: a free one, which is printed)
  --allow <addresses>  only these peers may connect: ADDRESS[/BITS],...
                       (such as 192.0.2.0/24,2001:db8::7); others are refused
  --raw                plain bytes over TCP, no RFC 2217
  --baud <n>           the port's bits per second when a client connects
                       (default ${OPEN_DEFAULTS.baudRate}; an RFC 2217 client may change it)
${LINE_HELP}
  -h, --help           show this help
`,
};

class UsageError extends Error {}

function positiveInteger(name, text, max) {
  const n = Number(text);
  if (!/^\d+$/.test(text) || n < 1 || n > max) {
    throw new UsageError(`${name} must be an integer from 1 to ${max}, not '${text}'`);
  }
  return n;
}

function nonNegativeInteger(name, text) {
  if (!/^\d+$/.test(text) || Number(text) > MAX_MS) {
    throw new UsageError(`${name} must be a number of milliseconds from 0 to ${MAX_MS}, not '${text}'`);
  }
  return Number(text);
}

function oneOf(name, text, values) {
  const found = values.find((v) => String(v) === text);
  if (found === undefined) throw new UsageError(`${name} must be one of ${values.join(', ')}, not '${text}'`);
  return found;
}

// The options of `monitor`: flag name, whether it takes a value, and what to do with it.
const MONITOR_OPTIONS = {
  '--baud': [true, (o, v, n) => { o.baudRate = positiveInteger(n, v, MAX_BAUD_RATE); }],
  '--data-bits': [true, (o, v, n) => { o.dataBits = oneOf(n, v, DATA_BITS); }],
  '--parity': [true, (o, v, n) => { o.parity = oneOf(n, v, PARITIES); }],
  '--stop-bits': [true, (o, v, n) => { o.stopBits = oneOf(n, v, STOP_BITS); }],
  '--rtscts': [false, (o) => { o.rtscts = true; }],
  '--dtr': [true, (o, v, n) => { o.dtr = oneOf(n, v, ['on', 'off']) === 'on'; }],
  '--rts': [true, (o, v, n) => { o.rts = oneOf(n, v, ['on', 'off']) === 'on'; }],
  '--wait': [true, (o, v, n, session) => { session.wait = nonNegativeInteger(n, v); }],
  '--echo': [false, (o, v, n, session) => { session.echo = true; }],
  '--no-lock': [false, (o) => { o.lock = false; }],
  '--eol': [true, (o, v, n, session) => { session.eol = oneOf(n, v, Object.keys(EOL)); }],
  '--hex': [false, (o, v, n, session) => { session.hex = true; }],
  '--timestamps': [false, (o, v, n, session) => { session.timestamps = true; }],
  '--log': [true, (o, v, n, session) => { session.log = v; }],
};

// The settings that monitor's flags change, which it shows when it opens the port; the monitor
// has the port to itself unless --no-lock says otherwise.
const MONITOR_SETTINGS = ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'dtr', 'rts'];
const MONITOR_DEFAULTS = { ...Object.fromEntries(MONITOR_SETTINGS.map((key) => [key, OPEN_DEFAULTS[key]])), lock: true };

// The options of `serve`: the line settings of monitor, and where to listen.
const LINE_FLAGS = ['--baud', '--data-bits', '--parity', '--stop-bits', '--rtscts'];
const SERVE_OPTIONS = {
  ...Object.fromEntries(LINE_FLAGS.map((flag) => [flag, MONITOR_OPTIONS[flag]])),
  '--listen': [true, (o, v, n, session) => {
    session.listen = parseListen(v);
    if (!session.listen) throw new UsageError(`--listen must be [host:]port with a port from 0 to 65535, not '${v}'`);
  }],
  '--allow': [true, (o, v, n, session) => {
    try {
      session.allow = parseAllow(v);
    } catch (error) {
      throw new UsageError(error.message);
    }
  }],
  '--raw': [false, (o, v, n, session) => { session.raw = true; }],
};

// Turns the arguments after `corvane` into what to do:
//   { command: 'help', topic }, { command: 'version' },
//   { command: 'list', json },
//   { command: 'monitor', path, options, wait, echo, eol, hex, timestamps, log },
//   { command: 'serve', path, options, listen: { host, port }, allow, raw }.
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
    if (command === 'list') return parseList(rest);
    return command === 'monitor' ? parseMonitor(rest) : parseServe(rest);
  } catch (error) {
    if (error instanceof UsageError) error.command = command;
    throw error;
  }
}

// The command's arguments as node's parser reads them, each option checked against `known`
// (flag -> whether it takes a value) with this tool's own one-line messages.
function argumentTokens(args, known) {
  const options = Object.fromEntries(Object.entries(known)
    .map(([flag, needsValue]) => [flag.slice(2), { type: needsValue ? 'string' : 'boolean' }]));
  const { tokens } = util.parseArgs({ args, options, strict: false, allowPositionals: true, tokens: true });
  for (const token of tokens) {
    if (token.kind !== 'option') continue;
    if (!(token.rawName in known)) throw new UsageError(`unknown option ${token.rawName}`);
    if (known[token.rawName] && token.value === undefined) throw new UsageError(`${token.rawName} needs a value`);
    if (!known[token.rawName] && token.inlineValue) throw new UsageError(`${token.rawName} takes no value`);
  }
  return tokens.filter((token) => token.kind !== 'option-terminator');
}

function parseList(args) {
  let json = false;
  for (const token of argumentTokens(args, { '--json': false })) {
    if (token.kind === 'positional') throw new UsageError(`unexpected argument '${token.value}'`);
    json = true;
  }
  return { command: 'list', json };
}

// The one port path of a command that takes one, and its flags applied by their table
// (flag -> [needsValue, apply(options, value, flag, session)]); undefined when no path is given.
function portAndFlags(args, table, options, session) {
  const known = Object.fromEntries(Object.entries(table).map(([flag, [needsValue]]) => [flag, needsValue]));
  let path;
  for (const token of argumentTokens(args, known)) {
    if (token.kind === 'positional') {
      if (path !== undefined) throw new UsageError(`unexpected argument '${token.value}'`);
      path = token.value;
    } else {
      table[token.rawName][1](options, token.value, token.rawName, session);
    }
  }
  return path;
}

function parseMonitor(args) {
  // The settings that the flags change, from the monitor's defaults; Port.open fills in the rest.
  const options = { ...MONITOR_DEFAULTS };
  const session = { wait: 500, echo: false, eol: 'cr', hex: false, timestamps: false, log: null };
  const path = portAndFlags(args, MONITOR_OPTIONS, options, session);
  if (path === undefined) throw new UsageError(`the port is missing, as in: corvane monitor ${EXAMPLE_PATH}`);
  return { command: 'monitor', path, options, ...session };
}

function parseServe(args) {
  const options = {};
  const session = { listen: null, allow: null, raw: false };
  const path = portAndFlags(args, SERVE_OPTIONS, options, session);
  if (path === undefined) throw new UsageError(`the port is missing, as in: corvane serve ${EXAMPLE_PATH} --listen 2217`);
  if (!session.listen) throw new UsageError(`--listen is missing, as in: corvane serve ${EXAMPLE_PATH} --listen 2217`);
  return { command: 'serve', path, options, ...session };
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
  const objects = ports.map((p) => Object.fromEntries(PORT_KEYS.map((k) => [k, p[k] ?? null])));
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

// Serves the port until SIGINT or SIGTERM, printing each connection on standard output. Resolves
// with the exit status: 0 once stopped, 1 when the port or the address cannot be had.
async function serveCommand(corvane, io, { path, options, listen, allow, raw }) {
  const { serve } = require('../lib/network/server/serve');
  const { openSettings } = require('../lib/options');
  let server;
  try {
    server = await serve(corvane, {
      path, host: listen.host, port: listen.port, allow, raw, settings: openSettings(path, options),
      signature: `corvane ${require('../package.json').version}`,
      log: (line) => io.stdout.write(`corvane: ${line}\n`),
      warn: (line) => io.stderr.write(`corvane: warning: ${line}\n`),
    });
  } catch (error) {
    io.stderr.write(`corvane: ${error.message}\n`);
    return 1;
  }
  let stop;
  await new Promise((resolve) => {
    stop = resolve;
    io.signals.on('SIGINT', stop);
    io.signals.on('SIGTERM', stop);
  });
  io.signals.removeListener('SIGINT', stop);
  io.signals.removeListener('SIGTERM', stop);
  await server.close();
  return 0;
}

// Runs one command line. `io` holds the streams (stdin, stdout, stderr), the emitter of SIGINT
// (signals) and the module loader (load, whose `Port` the monitor uses), so that a test can give
// its own. Resolves with the exit status.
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
  if (request.command === 'serve') return serveCommand(corvane, io, request);
  return require('../lib/monitor/session').monitor(corvane, io, request);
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
