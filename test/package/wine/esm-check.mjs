// Run by package.test.js inside Wine, in a folder where the packed package is installed: the
// package imported as an ECMAScript module, by name and by default, for each entry point; and
// corvane/web/global giving navigator.serial.
import assert from 'node:assert/strict';
import corvane, { open, list } from 'corvane';
import * as everything from 'corvane';
import serial, { list as listPorts } from 'corvane/promises';
import * as everyPromise from 'corvane/promises';
import web, { serial as webSerial, SerialPort } from 'corvane/web';
import * as everyWeb from 'corvane/web';
import 'corvane/web/global';

const named = (namespace) => Object.keys(namespace).filter((name) => name !== 'default').sort();

// Every export of the CommonJS module can be imported by its name, and is the same value.
assert.deepEqual(named(everything), Object.keys(corvane).sort());
assert.deepEqual(named(everyPromise), Object.keys(serial).sort());
assert.deepEqual(named(everyWeb), ['Serial', 'SerialPort', 'serial']);
assert.equal(webSerial, web.serial);
assert.equal(navigator.serial, webSerial);
assert.equal(globalThis.SerialPort, SerialPort);
assert.ok(Array.isArray(await navigator.serial.getPorts()));
for (const name of Object.keys(corvane)) assert.equal(everything[name], corvane[name], name);
assert.equal(open, corvane.open);
assert.equal(listPorts, serial.list);

assert.ok(Array.isArray(await listPorts()));
const ports = await new Promise((resolve, reject) => list((error, result) => (error ? reject(error) : resolve(result))));
assert.ok(Array.isArray(ports));
console.log('ok');
