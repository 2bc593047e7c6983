'use strict';
// A device (the methods of fd-device.js) on a remote serial port over RFC 2217: a client of the
// server's COM-PORT-OPTION. Data crosses with 0xFF doubled; settings and lines are commands that
// the server answers with the value in force, and each request resolves on those answers, or
// rejects once the time-out has passed without them (the request keeps its place for its answer:
// answers.js).

const { settle } = require('../../settle');
const { remoteError } = require('./errors');
const { Answers } = require('./answers');
const { SocketLink } = require('./socket-link');
const { OPTION, TelnetDecoder, TelnetOptions, escapeIac } = require('../protocol/telnet');
const {
  COMMAND, COMMAND_NAMES, CONTROL, CONTROL_NAMES, LINE_ERROR_MASK, LINE_STATE_ERRORS, PARITY_CODES, PURGE, REQUEST,
  SERVER, STOP_BITS_CODES, comPortCommand, controlGroup, flowControls, inboundSettings, lineControl, modemChanged,
  modemLines, outboundSettings, parityOf, parseComPort, stopBitsOf,
} = require('../protocol/rfc2217');
const { lineError } = require('../../errors');

// Every modem line and every change of one is reported, and every line error.
const MODEM_MASK = 0xff;
// The most of a refusal's text that its Error carries.
const MAX_SAID = 200;

// A command to send: its code and value, the key its answer comes under, and its name for people.
function request(code, value) {
  if (code === COMMAND.SET_CONTROL) {
    return { code, value, key: `control ${controlGroup(value)}`, name: `SET-CONTROL (${CONTROL_NAMES[value]})` };
  }
  return { code, value, key: `command ${code}`, name: COMMAND_NAMES[code] };
}

// The commands of the line settings given, by the setting each one answers.
function settingRequests(change, flow) {
  const requests = {};
  if (change.baudRate !== undefined) requests.baudRate = request(COMMAND.SET_BAUDRATE, change.baudRate);
  if (change.dataBits !== undefined) requests.dataBits = request(COMMAND.SET_DATASIZE, change.dataBits);
  if (change.parity !== undefined) requests.parity = request(COMMAND.SET_PARITY, PARITY_CODES[change.parity]);
  if (change.stopBits !== undefined) requests.stopBits = request(COMMAND.SET_STOPSIZE, STOP_BITS_CODES[change.stopBits]);
  if (flow) {
    const [outbound, inbound] = flowControls(flow);
    requests.outbound = request(COMMAND.SET_CONTROL, outbound);
    requests.inbound = request(COMMAND.SET_CONTROL, inbound);
  }
  return requests;
}

// The settings that the answers (by setting) say are in force. A value the server cannot have
// meant leaves the one asked for; no answer leaves the setting unknown (null).
function answeredSettings(change, answers) {
  const settings = {};
  const known = (key, value) => {
    if (key in answers) settings[key] = answers[key] === undefined ? null : value;
  };
  known('baudRate', answers.baudRate > 0 ? answers.baudRate : change.baudRate);
  known('dataBits', answers.dataBits >= 5 && answers.dataBits <= 8 ? answers.dataBits : change.dataBits);
  known('parity', parityOf(answers.parity) ?? change.parity);
  known('stopBits', stopBitsOf(answers.stopBits) ?? change.stopBits);
  if ('outbound' in answers) Object.assign(settings, outboundSettings(answers.outbound));
  if ('inbound' in answers) Object.assign(settings, inboundSettings(answers.inbound));
  return settings;
}

const listOf = (names) => (names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`);

class Rfc2217Device {
  constructor(socket, url, timeout) {
    this.url = url;
    this.fd = null;
    this.settings = null;
    this.lines = null;
    this._timeout = timeout;
    this._answers = new Answers();
    // What waits for the server ({ what, fail(error) }): each request's answers, a get's
    // NOTIFY-MODEMSTATE, the open's COM-PORT-OPTION.
    this._asks = new Set();
    // The answer keys of the settings the server did not acknowledge at open: sent, not waited for.
    this._silent = new Set();
    this._opening = true;
    // What the server sent as data while the port opened, for the Error of a refusal.
    this._said = '';
    // The state bits of the last NOTIFY-MODEMSTATE, and the gets waiting for one.
    this._modem = null;
    this._modemWaiters = new Set();
    // The waits for the next change of the modem lines (waitLines), with no time limit.
    this._lineWaits = [];
    // While the open waits for COM-PORT-OPTION: told of its agreement or refusal.
    this._comPort = null;
    const decoder = new TelnetDecoder({
      onData: (bytes) => {
        if (this._opening && this._said.length < MAX_SAID) this._said += bytes.subarray(0, MAX_SAID).toString('latin1');
        this.link.receive(bytes);
      },
      onNegotiation: (verb, option) => this._options.receive(verb, option),
      onSubnegotiation: (option, parameters) => this._subnegotiation(option, parameters),
    });
    this.link = new SocketLink(socket, url, {
      decode: (chunk) => decoder.decode(chunk),
      encode: escapeIac,
      timeout,
      flowControl: {
        suspend: () => this.link.sendNow(comPortCommand(COMMAND.FLOWCONTROL_SUSPEND)),
        resume: () => this.link.sendNow(comPortCommand(COMMAND.FLOWCONTROL_RESUME)),
      },
      onLost: () => {
        this._failAll((what) => this._lostError(what));
        this._endLineWaits((what) => this._lostError(what));
      },
      onBlocked: () => this._failAll((what) => this.link.unreadBlock(what)),
    });
    this._options = new TelnetOptions((bytes) => this.link.sendNow(bytes), {
      us: [OPTION.BINARY, OPTION.SGA, OPTION.COM_PORT],
      him: [OPTION.BINARY, OPTION.SGA, OPTION.COM_PORT],
    }, (side, option, enabled) => {
      if (side === 'us' && option === OPTION.COM_PORT && this._comPort) this._comPort(enabled);
    });
  }

  get lost() { return this.link.lost; }

  // A server that says something and closes the connection while the port opens refuses it
  // ("Port already in use"): its text is the Error's.
  _lostError(what) {
    const said = this._opening ? this._said.slice(0, MAX_SAID).replace(/[^\x20-\x7e]+/g, ' ').trim() : '';
    if (!said) return this.link.lostError(what);
    return remoteError(`${what} ${this.url}`, this.url, 'ECONNREFUSED', { text: `the server refused the connection: "${said}"` });
  }

  // The Error of a request on a port that is closed or lost, null while it is open.
  _failure(what) {
    return this.link.lost ? this._lostError(what) : this.link.failure(what);
  }

  // Ends everything that waits for the server with errorOf(what).
  _failAll(errorOf) {
    for (const ask of [...this._asks]) ask.fail(errorOf(ask.what));
  }

  // The connection has ended (lost, or closed here): so have the waits for the lines.
  _endLineWaits(errorOf) {
    for (const wait of this._lineWaits.splice(0)) wait.fail(errorOf('Waiting for line changes on'));
  }

  // Waits for the server, within the time-out, as `what`: resolves with what `start(settle)` hands
  // to settle; rejects with the Error of failAll, or that of `timedOut()` once the time-out has
  // passed. `end()` is called once either way.
  _wait(what, start, timedOut, end = () => {}) {
    return new Promise((resolve, reject) => {
      const finish = (outcome) => {
        if (!this._asks.delete(ask)) return;
        clearTimeout(timer);
        end();
        outcome();
      };
      const ask = { what, fail: (error) => finish(() => reject(error)) };
      const timer = setTimeout(() => ask.fail(timedOut()), this._timeout);
      this._asks.add(ask);
      start((value) => finish(() => resolve(value)));
    });
  }

  // Negotiates the options, sends the line settings and resolves once the server has answered
  // them; DTR, RTS and the modem-state mask go too, not waited for (a server may leave DTR and
  // RTS unanswered on a device without them). A setting the server leaves unanswered while it
  // answers the request sent after them (SET-BAUDRATE asking for the rate in force) is unknown
  // (null) in `settings` and not waited for again (pyserial's server never answers the inbound
  // flow control). `settings` are those of Port.open, checked.
  async negotiate(settings) {
    await this._agreeComPort();
    const requests = settingRequests(settings, settings);
    const keys = Object.keys(requests);
    const answered = this._ask('Opening', [...Object.values(requests), request(COMMAND.SET_BAUDRATE, REQUEST)], { sentinel: true });
    this._ask('Opening', [
      request(COMMAND.SET_MODEMSTATE_MASK, MODEM_MASK),
      request(COMMAND.SET_LINESTATE_MASK, LINE_ERROR_MASK),
      request(COMMAND.SET_CONTROL, lineControl('dtr', settings.dtr)),
      request(COMMAND.SET_CONTROL, lineControl('rts', settings.rts)),
    ]).catch(() => {});
    const values = await answered;
    const answers = Object.fromEntries(keys.map((key, i) => [key, values[i]]));
    for (const key of keys) if (answers[key] === undefined) this._silent.add(requests[key].key);
    this.settings = { ...settings, ...answeredSettings(settings, answers) };
    this.lines = { brk: false, rts: settings.rts, dtr: settings.dtr, cts: false, dsr: false };
    this._opening = false;
  }

  // Resolves once the server has agreed to COM-PORT-OPTION.
  _agreeComPort() {
    const timedOut = () => remoteError(`Opening ${this.url}`, this.url, 'ETIMEDOUT', {
      text: `the server did not agree to COM-PORT-OPTION (RFC 2217) within ${this._timeout} ms`,
    });
    return this._wait('Opening', (settle) => {
      this._comPort = (enabled) => {
        if (enabled) settle();
        else this._failAll(() => remoteError(`Opening ${this.url}`, this.url, 'EPROTO', { text: 'the server refused COM-PORT-OPTION (RFC 2217)' }));
      };
      this.link.together(() => {
        this._options.ask('us', OPTION.BINARY);
        this._options.ask('him', OPTION.BINARY);
        this._options.ask('us', OPTION.SGA);
        this._options.ask('him', OPTION.SGA);
        this._options.ask('us', OPTION.COM_PORT);
      });
      if (this._options.enabled('us', OPTION.COM_PORT)) settle();
    }, timedOut, () => { this._comPort = null; });
  }

  // Sends the requests together, in their place in the output (after the writes called before
  // them), and resolves with their answers' values, in order, once each has come; rejects with
  // ETIMEDOUT naming those that have not come within the time-out of their sending, or at once
  // with ENOBUFS while unread data holds the answers back. Requests of a kind the server does not
  // answer are sent and answered undefined. With `sentinel`, the last request only marks the end:
  // once its answer has come, those before it that have not are answered undefined. `what`
  // begins the Error's label ("Setting lines of").
  _ask(what, requests, options) {
    const failure = this._failure(what) || this.link.unreadBlock(what);
    if (failure) return Promise.reject(failure);
    return new Promise((resolve, reject) => {
      this.link.inOrder((done) => {
        this._send(what, requests, options).then(resolve, reject);
        done();
      }, (error) => error && reject(this._failure(what) ?? remoteError(`${what} ${this.url}`, this.url, 'ECANCELED')));
    });
  }

  // Sends the requests now and waits for their answers, as _ask.
  _send(what, requests, { sentinel = false } = {}) {
    const failure = this._failure(what) || this.link.unreadBlock(what);
    if (failure) return Promise.reject(failure);
    const last = requests.length - 1;
    const values = new Array(requests.length);
    const done = requests.map((r) => this._silent.has(r.key));
    const entries = [];
    const enough = () => (sentinel && done[last]) || done.every((d, i) => d || (sentinel && i === last));
    const timedOut = () => remoteError(`${what} ${this.url}`, this.url, 'ETIMEDOUT', {
      text: `the server did not answer ${listOf(requests.filter((r, i) => !done[i] && !(sentinel && i === last)).map((r) => r.name))} within ${this._timeout} ms`,
    });
    const giveUp = () => entries.forEach((entry, i) => !done[i] && this._answers.giveUp(entry));
    return this._wait(what, (settle) => {
      requests.forEach((r, i) => {
        entries[i] = done[i] ? null : this._answers.wait(r.key, (value) => {
          done[i] = true;
          values[i] = value;
          if (enough()) settle(values);
        });
      });
      this.link.sendNow(Buffer.concat(requests.map((r) => comPortCommand(r.code, r.value))));
      if (enough()) settle(values);
    }, timedOut, giveUp);
  }

  _subnegotiation(option, parameters) {
    if (option !== OPTION.COM_PORT) return;
    const command = parseComPort(parameters);
    if (!command || command.code < SERVER) return;
    const { value } = command;
    const code = command.code - SERVER;
    if (code === COMMAND.NOTIFY_MODEMSTATE) {
      const before = this._modem;
      this._modem = value;
      for (const settle of [...this._modemWaiters]) settle();
      if (modemChanged(before, value)) for (const wait of this._lineWaits.splice(0)) wait.settle(modemLines(value));
    } else if (code === COMMAND.NOTIFY_LINESTATE) {
      // Each line error among the bytes, after those that came before it.
      for (const [bit, errorCode] of LINE_STATE_ERRORS) {
        if (value & bit) this.link.receiveError(lineError(`Reading from ${this.url}`, errorCode, this.url));
      }
    } else if (code === COMMAND.FLOWCONTROL_SUSPEND) {
      this.link.suspend();
    } else if (code === COMMAND.FLOWCONTROL_RESUME) {
      this.link.resume();
    } else {
      // The purge's answer comes after every byte the server had before it.
      if (code === COMMAND.PURGE_DATA) this.link.discarding = false;
      this._answers.answer(code === COMMAND.SET_CONTROL ? `control ${controlGroup(value)}` : `command ${code}`, value);
    }
  }

  // The device's requests -------------------------------------------------------------------

  read(buffer, callback) { this.link.read(buffer, callback); }

  write(bytes, callback) { this.link.write(bytes, callback); }

  drain() { return this.link.drain(); }

  // Sends SET-CONTROL for each of break, DTR and RTS that differs from what was last set, and
  // resolves on the server's answers.
  async set(lines) {
    const changed = ['brk', 'dtr', 'rts'].filter((line) => Boolean(lines[line]) !== this.lines[line]);
    if (changed.length === 0) {
      const failure = this._failure('Setting lines of');
      if (failure) throw failure;
      return;
    }
    await this._ask('Setting lines of', changed.map((line) => request(COMMAND.SET_CONTROL, lineControl(line, lines[line]))));
    for (const line of changed) this.lines[line] = Boolean(lines[line]);
  }

  // The modem lines of the server's last NOTIFY-MODEMSTATE; before the first, asks for one.
  async get() {
    if (this._modem === null) {
      const what = 'Getting lines of';
      const failure = this._failure(what) || this.link.unreadBlock(what);
      if (failure) throw failure;
      let waiter;
      const notified = this._wait(what, (settle) => {
        waiter = settle;
        this._modemWaiters.add(waiter);
      }, () => remoteError(`${what} ${this.url}`, this.url, 'ETIMEDOUT', {
        text: `the server sent no NOTIFY-MODEMSTATE within ${this._timeout} ms`,
      }), () => this._modemWaiters.delete(waiter));
      this._ask(what, [request(COMMAND.SET_MODEMSTATE_MASK, MODEM_MASK)]).catch(() => {});
      await notified;
    }
    const { cts, dsr, dcd, ri } = modemLines(this._modem);
    return { cts, dsr, dcd, lowLatency: false, ri };
  }

  // Resolves with the lines at the server's next NOTIFY-MODEMSTATE that tells of a change, however
  // long that takes; rejects once the connection is lost or the port closed.
  waitLines() {
    const failure = this._failure('Waiting for line changes on');
    if (failure) return Promise.reject(failure);
    return new Promise((resolve, reject) => this._lineWaits.push({ settle: resolve, fail: reject }));
  }

  // What the link holds: received and not read, and written and not yet handed to the network.
  async getQueued() {
    const failure = this._failure('Getting queued bytes of');
    if (failure) throw failure;
    return this.link.queued();
  }

  async getBaudRate() {
    const [baudRate] = await this._ask('Getting baud rate of', [request(COMMAND.SET_BAUDRATE, REQUEST)]);
    return { baudRate: baudRate ?? null };
  }

  // Sends the settings given and resolves with those the server acknowledged.
  async update(change) {
    const flow = ['rtscts', 'xon', 'xoff'].some((key) => change[key] !== undefined) ? { ...this.settings, ...change } : null;
    const requests = settingRequests(change, flow);
    const keys = Object.keys(requests);
    const values = await this._ask('Updating', Object.values(requests));
    const applied = answeredSettings(change, Object.fromEntries(keys.map((key, i) => [key, values[i]])));
    Object.assign(this.settings, applied);
    return applied;
  }

  // For the output, drops the writes not yet sent; for the input, what was received and not read,
  // and what arrives before the server's answer (sent before the purge). The server purges the
  // same of its buffers. Both unless a key is false.
  async flush({ input = true, output = true } = {}) {
    const failure = this._failure('Flushing');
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

  // Once the output called before it is done, holds the line in the break state for
  // `milliseconds`, then releases it; the output called after it waits for the release. A flush
  // called meanwhile releases it at once. Resolves on the server's answers to both.
  async sendBreak(milliseconds) {
    const what = 'Sending a break on';
    const failure = this._failure(what) || this.link.unreadBlock(what);
    if (failure) throw failure;
    const answers = [];
    const send = (value) => {
      const answered = this._send(what, [request(COMMAND.SET_CONTROL, value)]);
      answered.catch(() => {});
      answers.push(answered);
    };
    const release = () => send(CONTROL.BREAK_OFF);
    await settle((callback) => this.link.inOrder((done) => {
      send(CONTROL.BREAK_ON);
      const timer = setTimeout(() => {
        release();
        done();
      }, milliseconds);
      return () => {
        clearTimeout(timer);
        release();
      };
    }, (error) => {
      // A flush, the close or the loss ends it with the writes' label: this is a break's.
      const own = error && error.code === 'ECANCELED' ? remoteError(`${what} ${this.url}`, this.url, 'ECANCELED') : this._failure(what);
      callback(error && (own ?? error));
    }, { flushable: true }));
    await Promise.all(answers);
  }

  close(options) {
    const closing = this.link.close(options);
    const canceled = (what) => remoteError(`${what} ${this.url}`, this.url, 'ECANCELED');
    this._failAll(canceled);
    this._endLineWaits(canceled);
    this._answers.clear();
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
    await device.close({ abort: true }).catch(() => {});
    throw error;
  }
  return device;
}

module.exports = { openRfc2217Device };
