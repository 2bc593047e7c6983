'use strict';
// SerialPort: one serial port as the Web Serial API shows it. Ports come from `serial`
// (getPorts, requestPort); the constructor of the class throws, as in a browser.
//
// A port is "closed", "opening", "opened", "closing" or "forgotten". While it is open, `readable`
// and `writable` give its streams (port-streams.js): one of each at a time, a fresh one at the
// first access after the last has been cancelled, aborted, closed or has failed, none once the
// device has gone (until close and a new open).
//
// Each port has an entry in the registry (port-registry.js), which knows where the port is and
// whether it is present:
//   connected, info() -> SerialPortInfo, open(settings of Port.open) -> device of fd-device.js,
//   deviceOpened(), deviceLost(), forgotten(), listenersChanged()
// and to which the port gives disconnected(), called when the port goes away.
const { argumentError } = require('../errors');
const { openDevice } = require('../open-device');
const { webPortSettings } = require('../options');
const { DeviceReads, createReadable, createWritable } = require('./port-streams');
const { serialOptions, checkSerialOptions, outputSignals } = require('./dictionaries');
const { domException, invalidState, isDeviceGone, networkError, readException, writeException } = require('./errors');
const { defineConnectionEvents, watchListeners } = require('./events');

const CONSTRUCT = Symbol('SerialPort');

const NOT_CLOSED = {
  opening: 'A call to open() is already in progress.',
  opened: 'The port is already open.',
  closing: 'The port is closing.',
  forgotten: 'The port has been forgotten.',
};


class SerialPort extends EventTarget {
  #entry;
  #state = 'closed';
  // The open, close or forget that is running, which forget waits for.
  #transition = null;
  #session = null;
  #readable = null;
  #writable = null;
  // The output lines as the last setSignals called left them.
  #lines = null;

  constructor(key, entry) {
    if (key !== CONSTRUCT) throw new TypeError('Illegal constructor');
    super();
    this.#entry = entry;
    entry.disconnected = () => this.#deviceGone(domException('NetworkError', 'The device has been lost.'));
    watchListeners(this, () => entry.listenersChanged());
  }

  get connected() {
    return this.#entry.connected;
  }

  get readable() {
    if (this.#readable) return this.#readable.stream;
    if (this.#state !== 'opened' || this.#session.gone) return null;
    this.#readable = createReadable(this.#session);
    return this.#readable.stream;
  }

  get writable() {
    if (this.#writable) return this.#writable.stream;
    if (this.#state !== 'opened' || this.#session.gone) return null;
    this.#writable = createWritable(this.#session);
    return this.#writable.stream;
  }

  getInfo() {
    return this.#entry.info();
  }

  async open(options) {
    const settings = serialOptions(options);
    if (this.#state !== 'closed') throw invalidState(NOT_CLOSED[this.#state]);
    checkSerialOptions(settings);
    this.#state = 'opening';
    const opening = openDevice(this.#entry.open, webPortSettings(settings));
    this.#transition = opening;
    let opened;
    try {
      opened = await opening;
    } catch (error) {
      this.#state = 'closed';
      throw networkError(error);
    } finally {
      this.#transition = null;
    }
    this.#session = this.#newSession(opened.device, settings.bufferSize);
    this.#lines = opened.lines;
    this.#state = 'opened';
    this.#entry.deviceOpened();
  }

  #newSession(device, bufferSize) {
    const session = {
      device,
      bufferSize,
      reads: new DeviceReads(device, bufferSize),
      gone: false,
      // A remote port whose connection has ended or failed is a device that has gone, whatever
      // the code of its Error.
      isLost: (error) => isDeviceGone(error) || device.lost === true,
      readFailed: (error, stream) => {
        if (session !== this.#session) return;
        const reason = session.isLost(error) ? networkError(error) : readException(error);
        if (session.isLost(error)) {
          this.#deviceGone(reason);
        } else if (this.#readable?.stream === stream) {
          this.#readable.error(reason);
          this.#readable = null;
        }
      },
      writeFailed: (error, stream) => {
        const reason = session.isLost(error) ? networkError(error) : writeException(error);
        if (session === this.#session && session.isLost(error)) this.#deviceGone(reason);
        else session.ended(stream);
        return reason;
      },
      ended: (stream) => {
        if (this.#readable?.stream === stream) this.#readable = null;
        if (this.#writable?.stream === stream) this.#writable = null;
      },
    };
    return session;
  }

  // The device has gone: both streams end with `reason` and none follows until the port is
  // closed and opened again; close() still works.
  #deviceGone(reason) {
    if (this.#state !== 'opened' || this.#session.gone) return;
    this.#session.gone = true;
    this.#endStreams(reason);
    this.#entry.deviceLost();
  }

  #endStreams(reason) {
    for (const handle of [this.#readable, this.#writable]) handle?.error(reason);
    this.#readable = null;
    this.#writable = null;
  }

  // Changes the lines given and keeps the others as the setSignals called before it left them;
  // the device takes the requests in call order.
  setSignals(signals = {}) {
    let given;
    try {
      given = outputSignals(signals);
    } catch (error) {
      return Promise.reject(error);
    }
    if (this.#state !== 'opened') return Promise.reject(invalidState('The port is not open.'));
    if (Object.keys(given).length === 0) {
      return Promise.reject(argumentError('ERR_INVALID_ARG_VALUE', 'setSignals needs at least one of dataTerminalReady, requestToSend and break'));
    }
    const lines = { ...this.#lines };
    if (given.dataTerminalReady !== undefined) lines.dtr = given.dataTerminalReady;
    if (given.requestToSend !== undefined) lines.rts = given.requestToSend;
    if (given.break !== undefined) lines.brk = given.break;
    this.#lines = lines;
    return this.#session.device.set(lines).then(() => {}, (error) => {
      throw networkError(error);
    });
  }

  getSignals() {
    if (this.#state !== 'opened') return Promise.reject(invalidState('The port is not open.'));
    return this.#session.device.get().then((status) => ({
      dataCarrierDetect: status.dcd, clearToSend: status.cts, ringIndicator: Boolean(status.ri), dataSetReady: status.dsr,
    }), (error) => {
      throw networkError(error);
    });
  }

  async close() {
    if (this.#state !== 'opened') throw invalidState(this.#state === 'closing' ? 'The port is already closing.' : 'The port is not open.');
    if (this.#readable?.stream.locked || this.#writable?.stream.locked) {
      throw new TypeError('The port cannot close while its readable or writable is locked: release their readers and writers first');
    }
    this.#state = 'closing';
    const closing = this.#closeDevice();
    this.#transition = closing;
    try {
      await closing;
    } finally {
      this.#transition = null;
    }
  }

  // Cancels and aborts the streams, then closes the device; the port is closed whatever the close
  // of the device answers, which only the Promise tells.
  async #closeDevice() {
    const readable = this.#readable?.stream;
    const writable = this.#writable?.stream;
    await Promise.all([readable?.cancel(), writable?.abort(domException('AbortError', 'The port is closing.'))]);
    this.#readable = null;
    this.#writable = null;
    const { device } = this.#session;
    this.#session = null;
    try {
      await device.close();
    } catch (error) {
      throw networkError(error);
    } finally {
      this.#state = 'closed';
    }
  }

  // Closes the port if it is open (its streams end with a NetworkError) and leaves it out of
  // getPorts and requestPort for the rest of the process.
  async forget() {
    while (this.#transition) await this.#transition.catch(() => {});
    if (this.#state === 'forgotten') return;
    const forgetting = (async () => {
      if (this.#state === 'opened') {
        this.#state = 'closing';
        this.#endStreams(domException('NetworkError', 'The port was forgotten.'));
        const { device } = this.#session;
        this.#session = null;
        await device.close().catch(() => {});
      }
      this.#state = 'forgotten';
      this.#entry.forgotten();
    })();
    this.#transition = forgetting;
    try {
      await forgetting;
    } finally {
      this.#transition = null;
    }
  }
}

defineConnectionEvents(SerialPort.prototype);
Object.defineProperty(SerialPort.prototype, Symbol.toStringTag, { value: 'SerialPort', configurable: true });

const newSerialPort = (entry) => new SerialPort(CONSTRUCT, entry);

module.exports = { SerialPort, newSerialPort };
