#!/usr/bin/env node
'use strict';
// Turns the port scenarios of test/fixtures/ports/ into registry files that Wine's SetupAPI lists.
//
//   node scripts/ports-fixture-to-reg.js [--out DIR] FIXTURE.json...
//
// writes DIR/<name>.reg for each scenario (build/ports-reg by default). Each file first deletes the
// device keys of every scenario given, so that importing one into a prefix replaces whichever was
// imported before. The functions are exported for tests and benchmarks that import scenarios
// themselves, also from inside Wine.
//
// Wine (8.0) lists a device of the Ports class when HKLM\System\CurrentControlSet\Enum\
// <enumerator>\<device>\<instance> has the value "ClassGUID"; nothing else is needed. It reads the
// registry properties from values of that key ("FriendlyName", "Mfg", "LocationInformation"), opens
// the "Device Parameters" subkey as the hardware key (no subkey: no hardware key), and reads a
// device property such as the container ID from the default value of
// Properties\{fmtid}\<pid as 4 hex digits>, typed 0xffff0000 | DEVPROP_TYPE. It walks enumerators,
// devices and instances in the registry's order, which sorts names without regard to case.

const fs = require('fs');
const path = require('path');

const PORTS_CLASS = '{4D36E978-E325-11CE-BFC1-08002BE10318}';
const ENUM = 'System\\CurrentControlSet\\Enum';
const CONTAINER_ID_PROPERTY = 'Properties\\{8c7ed206-3f8a-4827-b3ab-ae9e1faefc6c}\\0002';
const DEVPROP_TYPE_GUID = 0x0d;

// The 16 bytes of a GUID as Windows lays it out: Data1, Data2 and Data3 little-endian.
function guidBytes(text) {
  const m = /^\{([0-9a-f]{8})-([0-9a-f]{4})-([0-9a-f]{4})-([0-9a-f]{4})-([0-9a-f]{12})\}$/i.exec(text);
  if (!m) throw new Error(`not a braced GUID: ${text}`);
  const bytes = Buffer.alloc(16);
  bytes.writeUInt32LE(parseInt(m[1], 16), 0);
  bytes.writeUInt16LE(parseInt(m[2], 16), 4);
  bytes.writeUInt16LE(parseInt(m[3], 16), 6);
  Buffer.from(m[4] + m[5], 'hex').copy(bytes, 8);
  return bytes;
}

function hexList(bytes) {
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join(',');
}

function quoted(text) {
  return '"' + text.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"';
}

// A scenario value: a string is REG_SZ with its terminator. { unterminated: text } is the text's
// UTF-16 units without one; reg import terminates every REG_SZ it writes, so it goes in as
// REG_BINARY, which the module reads all the same (it does not look at the type). { guid } is a
// device property of type DEVPROP_TYPE_GUID.
function valueData(value) {
  if (typeof value === 'string') return quoted(value);
  if (value && typeof value.unterminated === 'string') {
    return 'hex:' + hexList(Buffer.from(value.unterminated, 'utf16le'));
  }
  if (value && typeof value.guid === 'string') {
    return `hex(${((0xffff0000 | DEVPROP_TYPE_GUID) >>> 0).toString(16)}):${hexList(guidBytes(value.guid))}`;
  }
  throw new Error(`unsupported value ${JSON.stringify(value)}`);
}

function valueLine(name, value) {
  return `${name === '' ? '@' : quoted(name)}=${valueData(value)}`;
}

function enumPath(instanceId) {
  return `${ENUM}\\${instanceId}`;
}

// The registry keys of a scenario, HKLM-relative, in the order written; a device's own key and an
// entry of `keys` with the same path (a USB device that is its own port) become one key.
function scenarioKeys(scenario) {
  const keys = new Map();
  const key = (p) => {
    const id = p.toUpperCase();
    if (!keys.has(id)) keys.set(id, { path: p, values: [] });
    return keys.get(id);
  };
  for (const device of scenario.devices || []) {
    const own = key(enumPath(device.instanceId));
    own.values.push(['ClassGUID', device.classGuid || PORTS_CLASS]);
    for (const [name, value] of Object.entries(device.properties || {})) own.values.push([name, value]);
    if (device.hardwareKey) {
      const hardware = key(`${own.path}\\Device Parameters`);
      for (const entry of Object.entries(device.hardwareKey)) hardware.values.push(entry);
    }
    if (device.containerId) {
      key(`${own.path}\\${CONTAINER_ID_PROPERTY}`).values.push(['', { guid: device.containerId }]);
    }
  }
  for (const entry of scenario.keys || []) {
    const k = key(entry.path);
    for (const e of Object.entries(entry.values || {})) k.values.push(e);
  }
  return [...keys.values()];
}

// The key that removing a scenario deletes: the device level below Enum (Enum\<enumerator>\<device>),
// or the key itself outside Enum.
function removalRoot(keyPath) {
  const parts = keyPath.split('\\');
  const enumParts = ENUM.split('\\');
  const underEnum = enumParts.every((p, i) => parts[i] && parts[i].toUpperCase() === p.toUpperCase());
  return underEnum && parts.length > enumParts.length + 2 ? parts.slice(0, enumParts.length + 2).join('\\') : keyPath;
}

function removalRoots(scenarios) {
  const roots = new Map();
  for (const s of scenarios) {
    for (const k of scenarioKeys(s)) {
      const root = removalRoot(k.path);
      roots.set(root.toUpperCase(), root);
    }
  }
  return [...roots.values()];
}

// The text of a .reg file that removes the keys of every scenario in `clean`, then writes `scenario`.
function toReg(scenario, { clean = [scenario] } = {}) {
  const lines = ['Windows Registry Editor Version 5.00', ''];
  for (const root of removalRoots(clean)) lines.push(`[-HKEY_LOCAL_MACHINE\\${root}]`);
  lines.push('');
  for (const k of scenarioKeys(scenario)) {
    lines.push(`[HKEY_LOCAL_MACHINE\\${k.path}]`);
    for (const [name, value] of k.values) lines.push(valueLine(name, value));
    lines.push('');
  }
  return lines.join('\r\n');
}

// reg import reads a file with a byte-order mark as UTF-16, which carries any text the scenario holds.
function writeReg(file, text) {
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]));
}

// Case-insensitive order of names as the registry keeps them: upper-cased, then by code unit.
function registryOrder(a, b) {
  const x = a.toUpperCase();
  const y = b.toUpperCase();
  return x < y ? -1 : x > y ? 1 : 0;
}

function compareKeyPaths(a, b) {
  const x = a.split('\\');
  const y = b.split('\\');
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const c = registryOrder(x[i], y[i]);
    if (c !== 0) return c;
  }
  return x.length - y.length;
}

// Wine walks devices and subkeys in the registry's order, the simulated platform in the scenario's:
// a scenario that lists them in another order would expect different results in the two builds.
function checkWalkOrder(scenario, name = 'scenario') {
  const inOrder = (paths, what) => {
    for (let i = 1; i < paths.length; i++) {
      if (compareKeyPaths(paths[i - 1], paths[i]) >= 0) {
        throw new Error(`${name}: ${what} ${paths[i]} must come before ${paths[i - 1]}, in the registry's order`);
      }
    }
  };
  inOrder((scenario.devices || []).map((d) => d.instanceId), 'device');
  inOrder((scenario.keys || []).map((k) => k.path), 'key');
}

function main(argv) {
  let out = path.resolve(__dirname, '..', 'build', 'ports-reg');
  const files = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') out = path.resolve(argv[++i]);
    else files.push(argv[i]);
  }
  if (files.length === 0) {
    console.error('usage: node scripts/ports-fixture-to-reg.js [--out DIR] FIXTURE.json...');
    return 2;
  }
  const scenarios = files.map((f) => ({
    name: path.basename(f, '.json'),
    scenario: JSON.parse(fs.readFileSync(f, 'utf8')),
  }));
  fs.mkdirSync(out, { recursive: true });
  for (const { name, scenario } of scenarios) {
    checkWalkOrder(scenario, name);
    const file = path.join(out, `${name}.reg`);
    writeReg(file, toReg(scenario, { clean: scenarios.map((s) => s.scenario) }));
    console.log(file);
  }
  return 0;
}

if (require.main === module) process.exitCode = main(process.argv.slice(2));

module.exports = { toReg, writeReg, checkWalkOrder, guidBytes, PORTS_CLASS };
