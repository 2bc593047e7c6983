'use strict';
// Serial: what browsers offer as navigator.serial. There is no user to ask which port a program
// may use, so every port that `list` shows is allowed: getPorts gives them all, and requestPort
// chooses without a prompt (port-registry.js). The constructor of the class throws, as in a
// browser: `serial` is the one object.
const { requestOptions } = require('./dictionaries');
const { defineConnectionEvents, watchListeners } = require('./events');

const CONSTRUCT = Symbol('Serial');

class Serial extends EventTarget {
  #registry;

  constructor(key, registry) {
    if (key !== CONSTRUCT) throw new TypeError('Illegal constructor');
    super();
    this.#registry = registry;
    watchListeners(this, () => registry.listenersChanged());
  }

  async getPorts() {
    return this.#registry.present();
  }

  // Resolves with the port `{ path }` names (corvane's own member), else the first present port,
  // in list order, that matches one of the filters, or the first of all without filters; rejects
  // with a NotFoundError when there is none, and with a TypeError for a wrong filter.
  async requestPort(options = {}) {
    return this.#registry.choose(requestOptions(options));
  }
}

defineConnectionEvents(Serial.prototype);
Object.defineProperty(Serial.prototype, Symbol.toStringTag, { value: 'Serial', configurable: true });

const newSerial = (registry) => new Serial(CONSTRUCT, registry);

module.exports = { Serial, newSerial };
