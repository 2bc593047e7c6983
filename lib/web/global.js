'use strict';
// Puts the Web Serial API where browser code looks for it: navigator.serial, on the global
// navigator (made where there is none, as on Node.js 20; Node.js 21 and later have one of their
// own), and the interfaces Serial and SerialPort as globals. What is already there stays: a
// runtime with Web Serial of its own keeps it.
function installGlobals(global, { serial, Serial, SerialPort }) {
  if (global.navigator === undefined) {
    Object.defineProperty(global, 'navigator', { value: {}, writable: true, enumerable: true, configurable: true });
  }
  const { navigator } = global;
  if (!('serial' in navigator)) {
    Object.defineProperty(navigator, 'serial', { get: () => serial, enumerable: true, configurable: true });
  }
  // As Web IDL defines interface objects on the global: writable, configurable, not enumerable.
  for (const [name, value] of Object.entries({ Serial, SerialPort })) {
    if (!(name in global)) Object.defineProperty(global, name, { value, writable: true, configurable: true });
  }
}

module.exports = { installGlobals };
