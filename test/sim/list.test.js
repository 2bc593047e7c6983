// list on the simulated platform: the rules, limits and failure paths that
// the Wine registry cannot be made to show, and the Windows calls themselves.
'use strict';
const { test, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { corvane } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf } = require('../support/calls');
const { scenarios, loadScenario } = require('../fixtures/ports');

const ENUM_USB = 'SYSTEM\\CurrentControlSet\\Enum\\USB';
const CONTAINER = '{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}';
const OTHER_CONTAINER = '{12345678-9ABC-DEF0-1234-56789ABCDEF0}';
const ERROR_GEN_FAILURE = 31;

// A reset also clears the faults and the call log.
beforeEach(() => sim.reset());

async function listPorts() {
  const { args } = await callbackOf((cb) => corvane.list(cb));
  assert.equal(args.length, 2);
  assert.equal(args[0], null);
  return args[1];
}

// Lists and checks that nothing was left open, whatever path the walk took.
async function listClosingEverything() {
  const ports = await listPorts();
  const { keys, sets } = sim.counts();
  assert.deepEqual({ keys, sets }, { keys: 0, sets: 0 }, 'every registry key and device set is closed');
  return ports;
}

const ops = () => sim.calls().map((entry) => entry[0]);
const { callsOf } = sim;

// A USB port COM3 whose device key VID_ABCD&PID_EF01 holds the given
// instance keys ({ name: ContainerID value }), in order.
function usbPortWithKeys(instanceKeys) {
  return {
    devices: [
      {
        instanceId: 'USB\\VID_ABCD&PID_EF01&MI_00\\7&1&0&0000',
        containerId: CONTAINER,
        hardwareKey: { PortName: 'COM3' },
      },
    ],
    keys: Object.entries(instanceKeys).map(([name, containerId]) => ({
      path: `${ENUM_USB}\\VID_ABCD&PID_EF01\\${name}`,
      values: containerId === null ? {} : { ContainerID: containerId },
    })),
  };
}

async function serialNumberOf(scenario) {
  loadScenario(scenario);
  const ports = await listClosingEverything();
  assert.equal(ports.length, 1);
  return ports[0].serialNumber;
}

test('the identifiers: four units after the first "VID_" and "PID_", exact case, taken as they are', async () => {
  const rows = [
    ['USB\\VID_ABCD&PID_EF01\\SN0001', 'ABCD', 'EF01'],
    ['USB\\VID_ABCD&PID_EF01&MI_00\\6&1A2B3C4D&0&0000', 'ABCD', 'EF01'],
    ['XBUS\\VID_0A0B+PID_0C0D+K9\\0000', '0A0B', '0C0D'],
    ['USB\\PID_EF01&VID_ABCD\\X', 'ABCD', 'EF01'],
    ['ACPI\\PNP0501\\1', undefined, undefined],
    ['USB\\vid_abcd&pid_ef01\\X', undefined, undefined],
    ['USB\\VID_AB&PID_12\\X', 'AB&P', '12\\X'],
    ['USB\\VID_1111&PID_2222\\VID_3333&PID_4444', '1111', '2222'],
    ['USB\\VID_AB', 'AB', undefined],
    ['USB\\VID_', undefined, undefined],
  ];
  loadScenario({
    devices: rows.map(([instanceId], i) => ({ instanceId, hardwareKey: { PortName: `COM${i + 1}` } })),
  });
  const ports = await listClosingEverything();
  assert.equal(ports.length, rows.length);
  rows.forEach(([instanceId, vendorId, productId], i) => {
    assert.deepEqual([ports[i].pnpId, ports[i].vendorId, ports[i].productId], [instanceId, vendorId, productId],
      `row ${instanceId}`);
  });
});

test('an identifier that is present but empty still leads the lookup to its key', async () => {
  // The instance ID ends right after "VID_": the vendor id is the empty text
  // (undefined in JavaScript), and the device key is VID_&PID_EF01.
  loadScenario({
    devices: [{ instanceId: 'USB\\PID_EF01\\VID_', containerId: CONTAINER, hardwareKey: { PortName: 'COM3' } }],
    keys: [{ path: `${ENUM_USB}\\VID_&PID_EF01\\EMPTY-VENDOR`, values: { ContainerID: CONTAINER } }],
  });
  const [port] = await listClosingEverything();
  assert.deepEqual([port.vendorId, port.productId, port.serialNumber], [undefined, 'EF01', 'EMPTY-VENDOR']);
});

test('a port is kept when "COM" occurs anywhere in its name, in that case', async () => {
  const rows = [
    ['COM3', true],
    ['COM12', true],
    ['ECOM1', true],
    ['LPT1', false],
    ['com3', false],
    ['CO M3', false],
    [null, false],
  ];
  loadScenario({
    devices: rows.map(([portName], i) => ({
      instanceId: `ACPI\\PNP0501\\${i}`,
      hardwareKey: portName === null ? { PollingPeriod: '0' } : { PortName: portName },
    })),
  });
  const paths = (await listClosingEverything()).map((port) => port.path);
  assert.deepEqual(paths, rows.filter(([, kept]) => kept).map(([name]) => name));
});

test('one USB port: the Windows calls of the walk and the lookup, in order and with their arguments', async () => {
  loadScenario(scenarios['usb-own-key']);
  sim.clearCalls();
  await listClosingEverything();
  const calls = sim.calls();
  const set = calls[1][1];
  const module = calls[4][1];
  const deviceKey = calls[8][1];
  const instanceKey = calls[11][1];
  const hardwareKey = calls[18][1];
  // Wide buffers hold 1000 units, which is 4000 bytes where WCHAR is 4 bytes.
  const textBytes = 1000 * 4;
  assert.deepEqual(calls, [
    ['SetupDiGetClassDevsA', '{4D36E978-E325-11CE-BFC1-08002BE10318}', null, 0xA],
    ['SetupDiEnumDeviceInfo', set, 0],
    ['SetupDiGetDeviceInstanceIdW', set, 1000],
    ['GetModuleHandleA', 'Setupapi.dll'],
    ['GetProcAddress', module, 'SetupDiGetDevicePropertyW'],
    ['SetupDiGetDevicePropertyW', set, '{8C7ED206-3F8A-4827-B3AB-AE9E1FAEFC6C}', 2, 2000, 0],
    ['StringFromGUID2', 1000],
    ['RegOpenKeyExW', 0x80000002, `${ENUM_USB}\\VID_ABCD&PID_EF01`, 0, 0x20019],
    ['RegQueryInfoKeyA', deviceKey],
    ['RegEnumKeyExW', deviceKey, 0, 255],
    ['RegOpenKeyExW', 0x80000002, `${ENUM_USB}\\VID_ABCD&PID_EF01\\SN0001`, 0, 0x20019],
    ['RegQueryValueExW', instanceKey, 'ContainerID', textBytes],
    ['RegCloseKey', instanceKey],
    ['RegCloseKey', deviceKey],
    ['SetupDiGetDeviceRegistryPropertyW', set, 13, textBytes],
    ['SetupDiGetDeviceRegistryPropertyW', set, 12, textBytes],
    ['SetupDiGetDeviceRegistryPropertyW', set, 11, textBytes],
    ['SetupDiOpenDevRegKey', set, 1, 0, 1, 0x20019],
    ['RegQueryValueExW', hardwareKey, 'PortName', textBytes],
    ['RegCloseKey', hardwareKey],
    ['SetupDiEnumDeviceInfo', set, 1],
    ['SetupDiDestroyDeviceInfoList', set],
  ]);
});

test('the lookup runs for a device that the port-name test then drops', async () => {
  loadScenario({
    devices: [{ instanceId: 'USB\\VID_ABCD&PID_EF01\\P1', containerId: CONTAINER, hardwareKey: { PortName: 'LPT2' } }],
    keys: [{ path: `${ENUM_USB}\\VID_ABCD&PID_EF01\\P1`, values: { ContainerID: CONTAINER } }],
  });
  sim.clearCalls();
  assert.deepEqual(await listClosingEverything(), []);
  assert.equal(callsOf('RegEnumKeyExW').length, 1);
});

test('without both identifiers, a container ID or SetupDiGetDevicePropertyW the lookup opens no key', async (t) => {
  const withKey = (device) => ({
    devices: [{ hardwareKey: { PortName: 'COM3' }, ...device }],
    keys: [{ path: `${ENUM_USB}\\VID_ABCD&PID_EF01\\SN1`, values: { ContainerID: CONTAINER } }],
  });
  const identified = { instanceId: 'USB\\VID_ABCD&PID_EF01\\SN1', containerId: CONTAINER };
  const cases = [
    ['vendor id without product id', withKey({ instanceId: 'USB\\VID_ABCD\\SN1', containerId: CONTAINER }), () => {}],
    ['no container ID', withKey({ instanceId: 'USB\\VID_ABCD&PID_EF01\\SN1' }), () => {}],
    ['SetupDiGetDevicePropertyW missing', withKey(identified), () => sim.absent('SetupDiGetDevicePropertyW', true)],
    ['StringFromGUID2 failing', withKey(identified), () => sim.fail('StringFromGUID2', ERROR_GEN_FAILURE)],
  ];
  for (const [name, scenario, arrange] of cases) {
    await t.test(name, async () => {
      sim.reset();
      arrange();
      sim.clearCalls();
      assert.equal(await serialNumberOf(scenario), undefined);
      assert.equal(callsOf('RegOpenKeyExW').length, 0);
    });
  }
});

test('only a "ContainerID" equal to the container text as a whole matches; others are passed over', async () => {
  const serial = await serialNumberOf(usbPortWithKeys({
    'A-LONGER': CONTAINER + 'X',
    'B-SHORTER': CONTAINER.slice(0, -1),
    'C-OTHER': OTHER_CONTAINER,
    'D-NONE': null,
    'E-TOO-BIG': CONTAINER + 'X'.repeat(1000),
    'F-MATCH': CONTAINER,
  }));
  assert.equal(serial, 'F-MATCH');
});

test('a "ContainerID" filling the buffer without a NUL is read to its size', async () => {
  const padded = { unterminated: CONTAINER + ' '.repeat(1000 - CONTAINER.length) };
  assert.equal(await serialNumberOf(usbPortWithKeys({ 'A-PADDED': padded, 'B-MATCH': CONTAINER })), 'B-MATCH');
  const exact = { unterminated: CONTAINER };
  assert.equal(await serialNumberOf(usbPortWithKeys({ 'A-EXACT': exact })), 'A-EXACT');
});

test('a key name of 254 units is a serial number, one of 255 does not fit and is passed over', async () => {
  const longest = 'S'.repeat(254);
  assert.equal(await serialNumberOf(usbPortWithKeys({ [longest]: CONTAINER })), longest);
  assert.equal(await serialNumberOf(usbPortWithKeys({ ['T'.repeat(255)]: CONTAINER, 'U-NEXT': CONTAINER })), 'U-NEXT');
});

test('a registry failure in the lookup passes over that subkey or ends the lookup, closing its keys', async (t) => {
  const cases = [
    ['the device key does not open', 'RegOpenKeyExW', 1, undefined],
    ['the subkey count cannot be read', 'RegQueryInfoKeyA', 1, undefined],
    ['the first name cannot be enumerated', 'RegEnumKeyExW', 1, 'SN-B'],
    ['no name can be enumerated', 'RegEnumKeyExW', Infinity, undefined],
    ['the first "ContainerID" cannot be read', 'RegQueryValueExW', 1, 'SN-B'],
  ];
  for (const [name, op, times, expected] of cases) {
    await t.test(name, async () => {
      sim.reset();
      loadScenario(usbPortWithKeys({ 'SN-A': CONTAINER, 'SN-B': CONTAINER }));
      sim.fail(op, ERROR_GEN_FAILURE, times);
      const ports = await listClosingEverything();
      assert.equal(ports[0].serialNumber, expected);
    });
  }
});

// An empty list would tell a watcher that every port has gone.
test('a device set that cannot be made or walked to its end fails the list with its code, closing the set', async () => {
  const rows = [
    ['SetupDiGetClassDevsA', 4, 0, 'Listing ports (SetupDiGetClassDevs): Unknown error code 4', 'EMFILE', 'SetupDiGetClassDevs'],
    ['SetupDiGetClassDevsA', 8, 0, 'Listing ports (SetupDiGetClassDevs): Unknown error code 8', 'ENOMEM', 'SetupDiGetClassDevs'],
    ['SetupDiEnumDeviceInfo', ERROR_GEN_FAILURE, 0, 'Listing ports (SetupDiEnumDeviceInfo): Unknown error code 31', 'EIO', 'SetupDiEnumDeviceInfo'],
    // After the first device: the ports read so far are not given either.
    ['SetupDiEnumDeviceInfo', 8, 1, 'Listing ports (SetupDiEnumDeviceInfo): Unknown error code 8', 'ENOMEM', 'SetupDiEnumDeviceInfo'],
  ];
  for (const [op, code, skip, message, name, syscall] of rows) {
    sim.reset();
    loadScenario(scenarios['walk-order']);
    sim.fail(op, code, 1, skip);
    const { args } = await callbackOf((cb) => corvane.list(cb));
    assert.deepEqual(args.map((e) => e.message), [message], `${op} after ${skip}`);
    assert.deepEqual({ ...args[0] }, { code: name, errno: code, syscall });
    const { keys, sets } = sim.counts();
    assert.deepEqual({ keys, sets }, { keys: 0, sets: 0 }, 'every registry key and device set is closed');
  }
});

test('a device whose instance ID cannot be read, or does not fit, is passed over', async (t) => {
  const longId = (units) => `ACPI\\PNP0501\\${'9'.repeat(units - 'ACPI\\PNP0501\\'.length)}`;
  await t.test('SetupDiGetDeviceInstanceIdW fails', async () => {
    loadScenario(scenarios['walk-order']);
    sim.fail('SetupDiGetDeviceInstanceIdW', ERROR_GEN_FAILURE);
    sim.clearCalls();
    assert.deepEqual((await listClosingEverything()).map((p) => p.path), ['COM4', 'COM12']);
    // Nothing more is read of the device passed over.
    assert.deepEqual(ops().slice(0, 4),
      ['SetupDiGetClassDevsA', 'SetupDiEnumDeviceInfo', 'SetupDiGetDeviceInstanceIdW', 'SetupDiEnumDeviceInfo']);
  });
  await t.test('999 units fit with the NUL, 1000 do not', async () => {
    loadScenario({
      devices: [
        { instanceId: longId(1000), hardwareKey: { PortName: 'COM1' } },
        { instanceId: longId(999), hardwareKey: { PortName: 'COM2' } },
      ],
    });
    const ports = await listClosingEverything();
    assert.deepEqual(ports.map((p) => [p.path, p.pnpId]), [['COM2', longId(999)]]);
  });
});

test('a property or port name too large for the buffer is left out; one filling it is read to its size', async () => {
  const text = (units, terminated = true) => {
    const t = 'N'.repeat(units);
    return terminated ? t : { unterminated: t };
  };
  const rows = [
    // [friendly name, port name, expected friendly name, kept]
    [text(999), 'COM1', 'N'.repeat(999), true],
    [text(1000), 'COM2', undefined, true],
    [text(1000, false), 'COM3', 'N'.repeat(1000), true],
    ['short', 'COM4' + 'x'.repeat(995), 'short', true],
    ['short', 'COM5' + 'x'.repeat(996), undefined, false],
  ];
  loadScenario({
    devices: rows.map(([friendlyName, portName], i) => ({
      instanceId: `ACPI\\PNP0501\\${i}`,
      properties: { FriendlyName: friendlyName },
      hardwareKey: { PortName: portName },
    })),
  });
  const ports = await listClosingEverything();
  const kept = rows.filter((row) => row[3]);
  assert.deepEqual(ports.map((p) => [p.path, p.friendlyName]), kept.map(([, path, friendly]) => [path, friendly]));
});

test('a failing hardware key or "PortName" read drops the device, a failing property read leaves it out', async (t) => {
  const cases = [
    ['SetupDiOpenDevRegKey', 1, []],
    ['RegQueryValueExW', 1, []],
    // Location information first, then the friendly name; the manufacturer is still read.
    ['SetupDiGetDeviceRegistryPropertyW', 2,
      [['COM1', undefined, '(Standard port types)']]],
  ];
  for (const [op, times, expected] of cases) {
    await t.test(op, async () => {
      sim.reset();
      loadScenario(scenarios['builtin-port']);
      sim.fail(op, ERROR_GEN_FAILURE, times);
      const ports = await listClosingEverything();
      assert.deepEqual(ports.map((p) => [p.path, p.friendlyName, p.manufacturer]), expected);
    });
  }
});

test('a device that is not present is not listed', async () => {
  const scenario = structuredClone(scenarios['walk-order']);
  scenario.devices[1].present = false;
  sim.loadSetup(scenario);
  assert.deepEqual((await listClosingEverything()).map((p) => p.path), ['COM9', 'COM12']);
});

test('a scenario mistake is refused with its place', () => {
  const rows = [
    [{ devices: [{ instanceId: 'X', properties: { Friendlyname: 'typo' } }] }, /devices\[0\] properties.*Friendlyname/],
    [{ devices: [{ instanceId: 'X', containerId: '{nope}' }] }, /devices\[0\] containerId/],
    [{ keys: [{ path: 'A', values: { V: 7 } }] }, /keys\[0\] values "V"/],
    [{ device: [] }, /unknown field "device"/],
  ];
  for (const [scenario, message] of rows) assert.throws(() => sim.loadSetup(scenario), message);
});
