'use strict';
// The classes against the Web Serial API's own IDL (@webref/idl, read with webidl2): every
// attribute and operation of Serial and SerialPort is on the class's prototype in the shape
// WebIDL gives it (a readonly attribute a getter alone, an operation a function whose length
// counts its required arguments), and each class is an EventTarget.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test } = require('node:test');
const webidl = require('webidl2');
const { web } = require('../support/serial-port-pairs');

const idl = webidl.parse(fs.readFileSync(require.resolve('@webref/idl/serial.idl'), 'utf8'));

for (const name of ['Serial', 'SerialPort']) {
  test(`${name} has every member of its IDL interface, in its WebIDL shape`, () => {
    const definition = idl.find((d) => d.type === 'interface' && d.name === name);
    assert.ok(definition, `the IDL defines ${name}`);
    const cls = web[name];
    assert.equal(Object.getPrototypeOf(cls.prototype), EventTarget.prototype, `${name} inherits from EventTarget`);
    for (const member of definition.members) {
      const descriptor = Object.getOwnPropertyDescriptor(cls.prototype, member.name);
      assert.ok(descriptor, `${name}.prototype.${member.name} exists`);
      if (member.type === 'attribute') {
        assert.equal(typeof descriptor.get, 'function', `${member.name} is an accessor`);
        assert.equal(descriptor.set === undefined, Boolean(member.readonly),
          `${member.name} has a setter exactly when it is not readonly`);
      } else if (member.type === 'operation') {
        assert.equal(typeof descriptor.value, 'function', `${member.name} is a function`);
        const required = member.arguments.filter((argument) => !argument.optional).length;
        assert.equal(descriptor.value.length, required, `${member.name}.length counts its required arguments`);
      }
    }
  });
}
