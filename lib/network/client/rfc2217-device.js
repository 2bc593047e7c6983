'use strict';
// A device (the methods of fd-device.js) on a remote serial port over RFC 2217: a client of the
// server's COM-PORT-OPTION. Data crosses with 0xFF doubled; settings and lines are commands that
// the server answers with the value in force, and each request resolves on those answers, or
// rejects once the time-out has passed without them.

const { remoteError } = require('./errors');
const { SocketLink } = require('./socket-link');
const { OPTION, TelnetDecoder, TelnetOptions, escapeIac } = require('../protocol/telnet');
const {
  COMMAND, COMMAND_NAMES, CONTROL, CONTROL_NAMES, PARITY_CODES, PURGE, REQUEST, SERVER, STOP_BITS_CODES,
  comPortCommand, controlGroup, flowControls, flowSettings, lineControl, modemLines, parityOf, parseComPort,
  stopBitsOf,
} = require('../protocol/rfc2217');

// Every modem line and every change of one is reported.
const MODEM_MASK = 0xff;

// A command to send: its code and value, the key its answer comes under, and its name for people.
function request(code, value) {
  if (code === COMMAND.SET_CONTROL) {
    return { code, value, key: `control ${controlGroup(value)}`, name: `SET-CONTROL (${CONTROL_NAMES[value]})` };
  }
  return { code, value, key: `command ${code}`, name: COMMAND_NAMES[code] };
}

const listOf = (names) => (names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`);

class Rfc2217Device {
  constructor(socket, url, timeout) {
    this.url = url;
    this.fd = null;
    this.settings = null;
    this.lines = null;
    this._timeout = timeout;
    // The requests waiting for answers, first in first out by the key of their answer.
    this._waiting = new Map();
    // The state bits of the last NOTIFY-MODEMSTATE, and the requests waiting for one.
    this._modem = null;
    this._modemWaiters = [];
    // While the open waits for COM-PORT-OPTION: told of its agreement or refusal, or of a failure.
    this._comPort = null;
    this._failComPort = null;
    const decoder = new TelnetDecoder({
      onData: (bytes) => this.link.receive(bytes),
      onNegotiation: (verb, option) => this._options.receive(verb, option),
      onSubnegotiation: (option, parameters) => this._subnegotiation(option, parameters),
    });
    this.link = new SocketLink(socket, url, {
      decode: (chunk) => decoder.decode(chunk),
      encode: escapeIac,
      onLost: () => this._failWaiting((what) => this.link.lostError(what)),
    });
    this._options = new TelnetOptions((bytes) => this.link.sendNow(bytes), {
      us: [OPTION.BINARY, OPTION.SGA, OPTION.COM_PORT],
      him: [OPTION.BINARY, OPTION.SGA, OPTION.COM_PORT],
    }, (side, option, enabled) => {
      if (side === 'us' && option === OPTION.COM_PORT && this._comPort) this._comPort(enabled);
    });
  }

  // Negotiates the options, sends the line settings and resolves once the server has answered
  // each; DTR, RTS and the modem-state mask go too, not waited for (a server may leave DTR and
  // RTS unanswered on a device without them). `settings` are those of Port.open, checked.
  async negotiate(settings) {
    await this._agreeComPort();
    const [outbound, inbound] = flowControls(settings);
    const answered = this._ask('Opening', [
      request(COMMAND.SET_BAUDRATE, settings.baudRate),
      request(COMMAND.SET_DATASIZE, settings.dataBits),
      request(COMMAND.SET_PARITY, PARITY_CODES[settings.parity]),
      request(COMMAND.SET_STOPSIZE, STOP_BITS_CODES[settings.stopBits]),
      request(COMMAND.SET_CONTROL, outbound),
      request(COMMAND.SET_CONTROL, inbound),
    ]);
    this._ask('Opening', [
      request(COMMAND.SET_MODEMSTATE_MASK, MODEM_MASK),
      request(COMMAND.SET_CONTROL, lineControl('dtr', settings.dtr)),
      request(COMMAND.SET_CONTROL, lineControl('rts', settings.rts)),
    ]).catch(() => {});
    const [baudRate, dataBits, parity, stopBits, outboundAnswer, inboundAnswer] = await answered;
    // What the server acknowledged; a value it cannot have meant leaves the one asked for.
    this.settings = {
      ...settings,
      baudRate: baudRate > 0 ? baudRate : settings.baudRate,
      dataBits: dataBits >= 5 && dataBits <= 8 ? dataBits : settings.dataBits,
      parity: parityOf(parity) ?? settings.parity,
      stopBits: stopBitsOf(stopBits) ?? settings.stopBits,
      ...flowSettings(outboundAnswer, inboundAnswer),
    };
    this.lines = { brk: false, rts: settings.rts, dtr: settings.dtr, cts: false, dsr: false };
  }

  // Resolves once the server has agreed to COM-PORT-OPTION.
  _agreeComPort() {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this._comPort = null;
        reject(remoteError(`Opening ${this.url}`, this.url, 'ETIMEDOUT', {
          text: `the server did not agree to COM-PORT-OPTION (RFC 2217) within ${this._timeout} ms`,
        }));
      }, this._timeout);
      this._comPort = (enabled) => {
        clearTimeout(timer);
        this._comPort = null;
        if (enabled) resolve();
        else reject(remoteError(`Opening ${this.url}`, this.url, 'EPROTO', { text: 'the server refused COM-PORT-OPTION (RFC 2217)' }));
      };
      this._failComPort = (error) => {
        clearTimeout(timer);
        this._comPort = null;
        reject(error);
      };
      this._options.ask('us', OPTION.BINARY);
      this._options.ask('him', OPTION.BINARY);
      this._options.ask('us', OPTION.SGA);
      this._options.ask('him', OPTION.SGA);
      this._options.ask('us', OPTION.COM_PORT);
      if (this._options.enabled('us', OPTION.COM_PORT)) this._comPort(true);
    });
  }

  // Sends the requests together and resolves with their answers' values, in order, once each
  // has come; rejects with ETIMEDOUT naming those that have not come within the time-out.
  // `what` begins the Error's label ("Setting lines of").
  _ask(what, requests) {
    const failure = this.link.failure(what);
    if (failure) return Promise.reject(failure);
    return new Promise((resolve, reject) => {
      const entries = requests.map((r) => ({ ...r, what, done: false, answer: undefined }));
      let left = entries.length;
      const forget = () => {
        for (const entry of entries) {
          const queue = this._waiting.get(entry.key);
          const at = queue ? queue.indexOf(entry) : -1;
          if (at >= 0) queue.splice(at, 1);
        }
      };
      const timer = setTimeout(() => {
        forget();
        const missing = entries.filter((entry) => !entry.done).map((entry) => entry.name);
        reject(remoteError(`${what} ${this.url}`, this.url, 'ETIMEDOUT', {
          text: `the server did not answer ${listOf(missing)} within ${this._timeout} ms`,
        }));
      }, this._timeout);
      for (const entry of entries) {
        entry.settle = (answer) => {
          entry.done = true;
          entry.answer = answer;
          left -= 1;
          if (left === 0) {
            clearTimeout(timer);
            resolve(entries.map((e) => e.answer));
          }
        };
        entry.fail = (error) => {
          clearTimeout(timer);
          forget();
          reject(error);
        };
        if (!this._waiting.has(entry.key)) this._waiting.set(entry.key, []);
        this._waiting.get(entry.key).push(entry);
      }
      this.link.sendNow(Buffer.concat(entries.map((entry) => comPortCommand(entry.code, entry.value))));
    });
  }

  _failWaiting(errorOf) {
    if (this._failComPort && this._comPort) this._failComPort(errorOf('Opening'));
    const entries = [...this._waiting.values()].flat();
    this._waiting.clear();
    for (const entry of entries) entry.fail(errorOf(entry.what));
    for (const waiter of this._modemWaiters.splice(0)) waiter.fail(errorOf('Getting lines of'));
  }

  _subnegotiation(option, parameters) {
    if (option !== OPTION.COM_PORT) return;
    const command = parseComPort(parameters);
    if (!command || command.code < SERVER) return;
    const { value } = command;
    const code = command.code - SERVER;
    if (code === COMMAND.NOTIFY_MODEMSTATE) {
      this._modem = value;
      for (const waiter of this._modemWaiters.splice(0)) waiter.settle();
    } else if (code === COMMAND.FLOWCONTROL_SUSPEND) {
      this.link.suspend();
    } else if (code === COMMAND.FLOWCONTROL_RESUME) {
      this.link.resume();
    } else if (code !== COMMAND.NOTIFY_LINESTATE) {
      // The purge's answer comes after every byte the server had before it.
      if (code === COMMAND.PURGE_DATA) this.link.discarding = false;
      const key = code === COMMAND.SET_CONTROL ? `control ${controlGroup(value)}` : `command ${code}`;
      const entry = (this._waiting.get(key) || []).shift();
      if (entry) entry.settle(value);
    }
  }

  // The device's requests -------------------------------------------------------------------

  read(buffer, callback) { this.link.read(buffer, callback); }

  write(bytes) { return this.link.write(bytes); }

  drain() { return this.link.drain(); }

  // Sends SET-CONTROL for each of break, DTR and RTS that differs from what was last set, and
  // resolves on the server's answers.
  async set(lines) {
    const changed = ['brk', 'dtr', 'rts'].filter((line) => Boolean(lines[line]) !== this.lines[line]);
    if (changed.length === 0) {
      const failure = this.link.failure('Setting lines of');
      if (failure) throw failure;
      return;
    }
    await this._ask('Setting lines of', changed.map((line) => request(COMMAND.SET_CONTROL, lineControl(line, lines[line]))));
    for (const line of changed) this.lines[line] = Boolean(lines[line]);
  }

  // The modem lines of the server's last NOTIFY-MODEMSTATE; before the first, asks for one.
  async get() {
    if (this._modem === null) {
      const failure = this.link.failure('Getting lines of');
      if (failure) throw failure;
      const notified = new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          this._modemWaiters.splice(this._modemWaiters.indexOf(waiter), 1);
          reject(remoteError(`Getting lines of ${this.url}`, this.url, 'ETIMEDOUT', {
            text: `the server sent no NOTIFY-MODEMSTATE within ${this._timeout} ms`,
          }));
        }, this._timeout);
        const waiter = {
          settle: () => { clearTimeout(timer); resolve(); },
          fail: (error) => { clearTimeout(timer); reject(error); },
        };
        this._modemWaiters.push(waiter);
      });
      this._ask('Getting lines of', [request(COMMAND.SET_MODEMSTATE_MASK, MODEM_MASK)]).catch(() => {});
      await notified;
    }
    const { cts, dsr, dcd, ri } = modemLines(this._modem);
    return { cts, dsr, dcd, lowLatency: false, ri };
  }

  async getBaudRate() {
    const [baudRate] = await this._ask('Getting baud rate of', [request(COMMAND.SET_BAUDRATE, REQUEST)]);
    return { baudRate };
  }

  // Sends the settings given and resolves with those the server acknowledged.
  async update(change) {
    const requests = [];
    const keys = [];
    const add = (key, code, value) => {
      keys.push(key);
      requests.push(request(code, value));
    };
    if (change.baudRate !== undefined) add('baudRate', COMMAND.SET_BAUDRATE, change.baudRate);
    if (change.dataBits !== undefined) add('dataBits', COMMAND.SET_DATASIZE, change.dataBits);
    if (change.parity !== undefined) add('parity', COMMAND.SET_PARITY, PARITY_CODES[change.parity]);
    if (change.stopBits !== undefined) add('stopBits', COMMAND.SET_STOPSIZE, STOP_BITS_CODES[change.stopBits]);
    const flow = ['rtscts', 'xon', 'xoff'].some((key) => change[key] !== undefined);
    if (flow) {
      const [outbound, inbound] = flowControls({ ...this.settings, ...change });
      add('outbound', COMMAND.SET_CONTROL, outbound);
      add('inbound', COMMAND.SET_CONTROL, inbound);
    }
    const answers = await this._ask('Updating', requests);
    const answer = Object.fromEntries(keys.map((key, i) => [key, answers[i]]));
    const applied = {};
    if ('baudRate' in answer) applied.baudRate = answer.baudRate > 0 ? answer.baudRate : change.baudRate;
    if ('dataBits' in answer) applied.dataBits = answer.dataBits >= 5 && answer.dataBits <= 8 ? answer.dataBits : change.dataBits;
    if ('parity' in answer) applied.parity = parityOf(answer.parity) ?? change.parity;
    if ('stopBits' in answer) applied.stopBits = stopBitsOf(answer.stopBits) ?? change.stopBits;
    if (flow) Object.assign(applied, flowSettings(answer.outbound, answer.inbound));
    Object.assign(this.settings, applied);
    return applied;
  }

  // For the output, drops the writes not yet sent; for the input, what was received and not read,
  // and what arrives before the server's answer (sent before the purge). The server purges the
  // same of its buffers. Both unless a key is false.
  async flush({ input = true, output = true } = {}) {
    const failure = this.link.failure('Flushing');
    if (failure) throw failure;
    if (!input && !output) return;
    if (output) this.link.dropUnsent();
    if (input) {
      this.link.discardReceived();
      this.link.discarding = true;
    }
    const buffers = input && output ? PURGE.BOTH : input ? PURGE.RECEIVED : PURGE.TO_SEND;
    try {
      await this._ask('Flushing', [request(COMMAND.PURGE_DATA, buffers)]);
    } finally {
      this.link.discarding = false;
    }
  }

  // Holds the line in the break state for `milliseconds`, then releases it.
  async sendBreak(milliseconds) {
    const on = this._ask('Sending a break on', [request(COMMAND.SET_CONTROL, CONTROL.BREAK_ON)]);
    on.catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, milliseconds));
    const off = this._ask('Sending a break on', [request(COMMAND.SET_CONTROL, CONTROL.BREAK_OFF)]);
    await Promise.all([on, off]);
  }

  close() {
    const closing = this.link.close();
    this._failWaiting((what) => remoteError(`${what} ${this.url}`, this.url, 'ECANCELED'));
    return closing;
  }
}

// Negotiates RFC 2217 on a connected socket; resolves with the device, or closes the socket and
// rejects with the Error of "Opening <url>".
async function openRfc2217Device(socket, url, settings, timeout) {
  const device = new Rfc2217Device(socket, url, timeout);
  try {
    await device.negotiate(settings);
  } catch (error) {
    await device.close().catch(() => {});
    throw error;
  }
  return device;
}

module.exports = { openRfc2217Device };
