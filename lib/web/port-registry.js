'use strict';
// The ports that `serial` knows, one SerialPort object for each: the same object for the same port
// (path, serial number and device instance ID, as watch() tells ports apart) for as long as the
// process runs, unless it is forgotten.
//
// A port that `list` shows is present while the last list shows it. A port named by a path that
// `list` does not show (a pseudo-terminal, a port without a driver that sysfs or the registry
// describe) is connected from the start, not once its device has gone, again after each open,
// and, where ports are files, as its path comes and goes. Every change of `connected` fires
// connect or disconnect, whatever noticed it.
//
// While anyone listens for those events (on `serial` or on a port), watch() lists the ports at
// each of the system's device events (polling only where there are none), and the paths of the
// ports named by path are watched through their folders; this keeps the process alive, as watch()
// does by default. The last listener gone, the watching stops. Without it, getPorts and
// requestPort are what notices a change in the list.
const { openFdDevice } = require('../fd-device');
const { settle } = require('../settle');
const { watch, identity } = require('../watch');
const { deviceEvents } = require('../device-events');
const { isFile, resolvedPath } = require('../path-presence');
const { matchesFilter } = require('./dictionaries');
const { domException } = require('./errors');
const { fireConnectionEvent, hasConnectionListeners } = require('./events');
const { newSerialPort } = require('./serial-port');

const HEX_ID = /^[0-9A-Fa-f]{1,4}$/;

// SerialPortInfo of a port of `list`: the USB identity where it has one.
function usbInfo(listing) {
  const info = {};
  if (listing && HEX_ID.test(listing.vendorId ?? '')) info.usbVendorId = parseInt(listing.vendorId, 16);
  if (listing && HEX_ID.test(listing.productId ?? '')) info.usbProductId = parseInt(listing.productId, 16);
  return info;
}

class PortRegistry {
  // `openUrl(url, settings)`, when given, opens a network port (requestPort({ url })) with the
  // settings of Port.open and resolves with its device; `interval` is watch()'s.
  constructor(binding, { interval, openUrl } = {}) {
    this._binding = binding;
    this._interval = interval;
    this._openUrl = openUrl;
    this.serial = null;
    // By identity (or 'url:' and the url): every entry ever made, and the keys forgotten.
    this._entries = new Map();
    this._forgotten = new Set();
    // Until the first list, no port is new: those it shows were there before.
    this._listed = false;
    this._watcher = null;
    this._events = deviceEvents(binding);
    // While watching: the unsubscribe of each path port's watch, by entry.
    this._pathWatches = new Map();
  }

  // Resolves with the ports that `list` shows now, less those forgotten, in its order.
  async present() {
    const listing = await settle((cb) => this._binding.list(cb));
    return this._update(listing).map((entry) => entry.port);
  }

  // The port that requestPort chooses: by path; else the first present one that matches a filter;
  // without filters, the port that CORVANE_SERIAL_PORT names, else the one USB port. Rejects with
  // a NotFoundError when there is none, or when the choice is not clear.
  async choose({ filters = [], path, url }) {
    if (url !== undefined) return this._urlPort(url);
    const listing = await settle((cb) => this._binding.list(cb));
    const present = this._update(listing);
    const matches = (entry) => filters.length === 0 || filters.some((filter) => matchesFilter(entry.info(), filter));
    const named = process.env.CORVANE_SERIAL_PORT;
    let found;
    if (path !== undefined || (filters.length === 0 && named)) {
      const wanted = path ?? named;
      found = present.find((entry) => entry.path === wanted);
      // A port that the list shows but `present` leaves out is forgotten.
      if (!found && !listing.some((port) => port.path === wanted)) found = this._pathEntry(wanted);
      if (found && !matches(found)) found = undefined;
    } else if (filters.length > 0) {
      found = present.find(matches);
    } else {
      found = this._onlyUsbPort(present);
    }
    if (!found) throw domException('NotFoundError', 'No port matches the request.');
    return found.port;
  }

  // The one USB port present; a NotFoundError that lists the candidates where there is not one.
  // A port without a USB identity, such as a built-in UART, may be the machine's console: it is
  // taken only when it is named.
  _onlyUsbPort(present) {
    const usb = present.filter((entry) => entry.info().usbVendorId !== undefined);
    if (usb.length === 1) return usb[0];
    const paths = (entries) => entries.map((entry) => entry.path).join(', ');
    const found = present.length === 0 ? 'no port is present'
      : `the ports present are ${paths(present)}, ${usb.length === 0 ? 'none of them USB' : `of them USB ${paths(usb)}`}`;
    throw domException('NotFoundError', `requestPort() without filters takes a port only when the choice is clear (the one USB port, or the port that the environment variable CORVANE_SERIAL_PORT names), and ${found}: choose with requestPort({ path }), with filters of USB identity, or with CORVANE_SERIAL_PORT`);
  }

  // A port over a device that `source.open(settings)` opens (the in-memory pair, say): connected
  // until forgotten, and known to nobody else.
  adopt(source) {
    return this._newEntry(null, { path: null, listing: null, open: source.open, info: source.info }).port;
  }

  // Takes a list as the ports present now; returns their entries. Connect and disconnect follow
  // each change since the list before, whoever listed: a watch, getPorts or requestPort.
  _update(listing) {
    const baseline = !this._listed;
    this._listed = true;
    const seen = new Set();
    const present = [];
    const connected = [];
    const disconnected = [];
    for (const port of listing) {
      const key = identity(port);
      if (this._forgotten.has(key)) continue;
      seen.add(key);
      let entry = this._entries.get(key);
      if (!entry) {
        entry = this._newEntry(key, { path: port.path, listing: port });
        if (!baseline) connected.push(entry);
      } else {
        entry.listing = port;
        if (!entry.connected) connected.push(entry);
      }
      entry.connected = true;
      present.push(entry);
    }
    for (const entry of this._entries.values()) {
      if (entry.listing && entry.connected && !seen.has(entry.key)) {
        entry.connected = false;
        disconnected.push(entry);
      }
    }
    for (const entry of disconnected) {
      entry.disconnected();
      fireConnectionEvent('disconnect', entry.port, this.serial);
    }
    for (const entry of connected) fireConnectionEvent('connect', entry.port, this.serial);
    // A listener that was to hear one event only has gone.
    if (connected.length + disconnected.length > 0) this.listenersChanged();
    return present;
  }

  _pathEntry(path) {
    const key = identity({ path });
    if (this._forgotten.has(key)) return undefined;
    const entry = this._entries.get(key) ?? this._newEntry(key, { path, listing: null });
    if (this._watcher) this._watchPath(entry);
    return entry;
  }

  // A port named by path that `list` does not show: connected follows what its device and its path
  // do, each change with its event.
  // Remote ports and adopted devices (no path) stay connected, without events.
  _setPathPresence(entry, connected) {
    if (entry.listing || entry.path === null || entry.connected === connected) return;
    if (this._entries.get(entry.key) !== entry) return; // forgotten
    entry.connected = connected;
    if (!connected) entry.disconnected();
    fireConnectionEvent(connected ? 'connect' : 'disconnect', entry.port, this.serial);
    this.listenersChanged();
  }

  // Watches the path of a port named by path, where ports are files: each change in its folder
  // that makes the path lead somewhere, or nowhere, connects or disconnects it.
  _watchPath(entry) {
    if (entry.listing || !isFile(entry.path) || this._pathWatches.has(entry)) return;
    const check = async () => {
      const present = (await resolvedPath(entry.path)) !== null;
      if (this._pathWatches.has(entry)) this._setPathPresence(entry, present);
    };
    // A source that fails ends the watch: the next look at the path subscribes again.
    const fallBack = () => this._pathWatches.delete(entry);
    const unsubscribe = this._events.onPath(entry.path, { changed: check, fallBack }, true);
    if (unsubscribe) this._pathWatches.set(entry, unsubscribe);
  }

  _urlPort(url) {
    if (!this._openUrl) {
      return Promise.reject(domException('NotSupportedError', `requestPort({ url }) has no network ports to open ${url} with`));
    }
    const key = `url:${url}`;
    if (this._forgotten.has(key)) return Promise.reject(domException('NotFoundError', 'No port matches the request.'));
    const entry = this._entries.get(key) ?? this._newEntry(key, { path: null, listing: null, open: (settings) => this._openUrl(url, settings) });
    return Promise.resolve(entry.port);
  }

  _newEntry(key, { path, listing, open, info }) {
    const entry = {
      key,
      path,
      listing,
      connected: true,
      info: info ? () => ({ ...info }) : () => usbInfo(entry.listing),
      open: open ?? ((settings) => openFdDevice(this._binding, path, settings)),
      // A port that `list` shows is present as the lists say; any other as its device does.
      deviceOpened: () => this._setPathPresence(entry, true),
      deviceLost: () => this._setPathPresence(entry, false),
      forgotten: () => {
        entry.connected = false;
        this._pathWatches.get(entry)?.();
        this._pathWatches.delete(entry);
        if (key === null) return;
        this._forgotten.add(key);
        this._entries.delete(key);
        this.listenersChanged();
      },
      listenersChanged: () => this.listenersChanged(),
      disconnected: () => {},
    };
    entry.port = newSerialPort(entry);
    if (key !== null) this._entries.set(key, entry);
    return entry;
  }

  // Starts or stops the watching as someone listens for connect or disconnect, or nobody does.
  listenersChanged() {
    const targets = [this.serial, ...[...this._entries.values()].map((entry) => entry.port)];
    const listening = targets.some((target) => target && hasConnectionListeners(target));
    if (listening && !this._watcher) this._startWatching();
    if (!listening && this._watcher) this._stopWatching();
  }

  // The watch keeps the process alive while it runs (watch() is persistent by default).
  _startWatching() {
    const watcher = watch(this._binding.list, this._interval === undefined ? {} : { interval: this._interval }, this._events);
    this._watcher = watcher;
    for (const entry of this._entries.values()) this._watchPath(entry);
    const changed = () => {
      if (this._watcher === watcher) this._update(watcher.ports);
    };
    watcher.on('ready', changed);
    watcher.on('add', changed);
    watcher.on('remove', changed);
  }

  _stopWatching() {
    this._watcher.close();
    this._watcher = null;
    for (const unsubscribe of this._pathWatches.values()) unsubscribe();
    this._pathWatches.clear();
  }
}

module.exports = { PortRegistry };
