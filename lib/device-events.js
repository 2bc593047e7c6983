'use strict';
// The system's device events, shared by watch(), waitFor and Web Serial's connect and disconnect:
// one native source per binding (its `watchDevices`: on Linux the kernel's uevents of the tty
// subsystem and inotify, on Windows the COM port interface notifications), started with the first
// subscriber and closed with the last. It keeps the process alive while a persistent subscriber
// has it. Where the system gives no events (Windows without CM_Register_Notification, Wine, a
// Linux without the uevent socket), or once the source fails, subscribing answers null and the
// subscribers poll instead.
//
//   events.onPorts({ changed, fallBack }, persistent)       the ports may differ
//   events.onPath(path, { changed, fallBack }, persistent)  path may have come or gone, where
//                                                          ports are files (Linux)
// Each returns the unsubscribe function, or null without events. `changed()` comes on a later
// turn; `fallBack()` once, when the source fails: the subscriber polls from then on.
const fs = require('node:fs');
const path = require('node:path');
const { guarded } = require('./guarded');

// After a change the ports are reported once the changes have been quiet for QUIET_MS, and at
// most SETTLE_MS after the first one: udev makes a new port's links in /dev/serial a few
// milliseconds after the kernel's uevent, and a list taken between the two would show the port
// without its by-id name (and then, as another port, with it).
const QUIET_MS = 20;
const SETTLE_MS = 75;

// Where ports are files (Linux): the links that udev makes for serial ports. A by-id link is
// `list`'s pnpId; a by-path link, made with it, is one more sign that udev is done with a port,
// and so keeps the settling going until it is.
const LINK_FOLDERS = ['/dev/serial/by-id', '/dev/serial/by-path'];

// The nearest folder of `folder`, itself included, that exists now.
function existingAncestor(folder) {
  for (let at = folder; ; at = path.dirname(at)) {
    try {
      if (fs.statSync(at).isDirectory()) return at;
    } catch {
      // not there (yet): its parent is watched for it
    }
    if (at === path.dirname(at)) return at;
  }
}

// One folder watched for its entries, through the nearest folder of it that exists: while the
// folder itself is missing its nearest ancestor is watched for the next step of the way, so that
// the folder is watched from the moment it is made. `changed(name)` gets an entry's name, or null
// when any entry may have changed (the folder came, went, or changes were dropped).
class FolderWatch {
  constructor(source, folder, changed) {
    this._source = source;
    this._folder = folder;
    this._changed = changed;
    this._watched = null;
    this._resolve();
  }

  // Watches the nearest folder that exists, then looks again: a step made before its folder was
  // watched is seen then, and watched from in turn.
  _resolve() {
    for (;;) {
      if (this._watched !== null) this._source.unwatchFolder(this._watched);
      this._watched = null;
      const at = existingAncestor(this._folder);
      try {
        this._source.watchFolder(at);
        this._watched = at;
      } catch {
        // It went in between, or cannot be watched: a change of a folder above tries again.
        return;
      }
      if (at === this._folder || existingAncestor(this._folder) === at) return;
    }
  }

  get watching() {
    return this._watched !== null;
  }

  // A change of the source in `folder`.
  take(change) {
    if (change.folder !== this._watched) return;
    if (change.action === 'gone') {
      this._resolve();
      this._changed(null);
    } else if (this._watched === this._folder) {
      this._changed(change.name ?? null);
    } else if (this._nextStep() === change.name) {
      // A step toward the folder came or went: watch from nearer (or farther).
      this._resolve();
      if (this._watched === this._folder) this._changed(null);
    }
  }

  // The name of the folder's next step below the one watched.
  _nextStep() {
    const rest = path.relative(this._watched, this._folder);
    return rest.split(path.sep)[0];
  }

  close() {
    if (this._watched !== null) this._source.unwatchFolder(this._watched);
    this._watched = null;
  }
}

class DeviceEvents {
  constructor(binding) {
    this._binding = binding;
    this._source = null;
    // A binding without events (the in-memory pair's, an older binary). Any other tries again at
    // each subscription while no source runs: a system that has none answers at once.
    this._unavailable = typeof binding.watchDevices !== 'function';
    this._subscribers = new Set();
    this._persistent = 0;
    this._folders = new Map(); // folder -> { watch, subscribers: Set }
    this._settle = null;
  }

  onPorts(subscriber, persistent) {
    return this._subscribe({ ...subscriber, kind: 'ports' }, persistent);
  }

  onPath(target, subscriber, persistent) {
    if (!this._ensureSource()) return null;
    if (!this._source.watchesFolders) {
      if (this._subscribers.size === 0) this._closeSource();
      return null;
    }
    const full = path.resolve(target);
    return this._subscribe({ ...subscriber, kind: 'path', folder: path.dirname(full), name: path.basename(full) }, persistent);
  }

  _ensureSource() {
    if (this._source) return true;
    if (this._unavailable) return false;
    try {
      this._source = this._binding.watchDevices((change) => this._take(change));
    } catch {
      return false;
    }
    return true;
  }

  _subscribe(subscriber, persistent) {
    if (!this._ensureSource()) return null;
    this._subscribers.add(subscriber);
    if (persistent && this._persistent++ === 0) this._source.ref();
    let folders = [];
    if (subscriber.kind === 'path') folders = [subscriber.folder];
    else if (this._source.watchesFolders) folders = LINK_FOLDERS;
    for (const folder of folders) this._addFolder(folder, subscriber);
    // A path whose folder cannot be watched at all (not even through a folder above it) is
    // polled for instead.
    if (subscriber.kind === 'path' && !this._folders.get(subscriber.folder).watch.watching) {
      this._unsubscribe(subscriber, persistent, folders);
      return null;
    }
    let subscribed = true;
    return () => {
      if (!subscribed) return;
      subscribed = false;
      this._unsubscribe(subscriber, persistent, folders);
    };
  }

  _unsubscribe(subscriber, persistent, folders) {
    if (!this._subscribers.delete(subscriber)) return; // dropped when the source failed
    for (const folder of folders) this._removeFolder(folder, subscriber);
    if (persistent && --this._persistent === 0) this._source.unref();
    if (this._subscribers.size === 0) this._closeSource();
  }

  _addFolder(folder, subscriber) {
    let entry = this._folders.get(folder);
    if (!entry) {
      entry = { subscribers: new Set() };
      entry.watch = new FolderWatch(this._source, folder, (name) => this._folderChanged(entry, name));
      this._folders.set(folder, entry);
    }
    entry.subscribers.add(subscriber);
  }

  _removeFolder(folder, subscriber) {
    const entry = this._folders.get(folder);
    entry.subscribers.delete(subscriber);
    if (entry.subscribers.size > 0) return;
    entry.watch.close();
    this._folders.delete(folder);
  }

  _closeSource() {
    clearTimeout(this._settle?.timer);
    this._settle = null;
    for (const entry of this._folders.values()) entry.watch.close();
    this._folders.clear();
    this._source?.close();
    this._source = null;
    this._persistent = 0;
  }

  // A change from the source, on the loop thread.
  _take(change) {
    if (!this._source) return;
    switch (change.type) {
      case 'failed':
        this._fail();
        return;
      case 'folder':
        for (const entry of [...this._folders.values()]) entry.watch.take(change);
        return;
      case 'overflow':
        this._portsChanged();
        for (const subscriber of this._subscribers) if (subscriber.kind === 'path') guarded(() => subscriber.changed());
        return;
      default: // a tty, or a COM port interface
        this._portsChanged();
    }
  }

  _folderChanged(entry, name) {
    for (const subscriber of [...entry.subscribers]) {
      if (subscriber.kind === 'ports') this._portsChanged();
      else if (name === null || name === subscriber.name) guarded(() => subscriber.changed());
    }
  }

  _portsChanged() {
    const now = Date.now();
    if (this._settle === null) this._settle = { first: now, timer: null };
    clearTimeout(this._settle.timer);
    const wait = Math.max(0, Math.min(QUIET_MS, this._settle.first + SETTLE_MS - now));
    this._settle.timer = setTimeout(() => {
      this._settle = null;
      for (const subscriber of [...this._subscribers]) if (subscriber.kind === 'ports') guarded(() => subscriber.changed());
    }, wait);
    // The source keeps the process alive for those who want it.
    this._settle.timer.unref();
  }

  // The source stopped: every subscriber polls from now on.
  _fail() {
    const subscribers = [...this._subscribers];
    this._subscribers.clear();
    this._closeSource();
    for (const subscriber of subscribers) guarded(() => subscriber.fallBack());
  }
}

// One set of events per binding, for all who use it in this environment.
const perBinding = new WeakMap();

function deviceEvents(binding) {
  let events = perBinding.get(binding);
  if (!events) {
    events = new DeviceEvents(binding);
    perBinding.set(binding, events);
  }
  return events;
}

module.exports = { deviceEvents, QUIET_MS, SETTLE_MS };
