'use strict';
// The simulated Windows platform on its own, driven through the control
// add-on's probes: what the module's tests rely on it to do as Windows does.
const { describe, test, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const sim = require('../support/sim.js');

const { spawn, join, call, apcScenario } = sim.probes;

const MAXDWORD = 0xffffffff;
const AT_ONCE = [MAXDWORD, 0, 0, 0, 0];
const NO_TIMEOUTS = [0, 0, 0, 0, 0];
const UNTOUCHED = 0xdeadbeef;

beforeEach(() => sim.reset());
// A test that leaves a simulated thread behind fails itself, not the next one.
afterEach(() => assert.equal(sim.counts().threads, 0, 'simulated threads left running'));

async function finished(id) {
  let outcome;
  await sim.until(() => (outcome = join(id, 0)) !== undefined);
  return outcome;
}

function stillRunning(id) {
  assert.equal(join(id, 30), undefined, 'the probe ended early');
}

function device(name = 'COM1', options = {}) {
  sim.addDevice(name, options);
  return sim.openDevice(name);
}

describe('handles', () => {
  test('values start at 0x100 and step by 4; unknown and closed handles give 6', () => {
    sim.addDevice('COM1');
    const first = sim.openDevice('COM1');
    const second = sim.openDevice('COM1');
    assert.deepEqual([first, second], [0x100, 0x104]);
    assert.deepEqual(call('CloseHandle', first), { returned: true, error: 0 });
    assert.deepEqual(call('CloseHandle', first), { returned: false, error: 6 });
    assert.deepEqual(call('GetCommMask', first), { returned: false, error: 6, value: UNTOUCHED });
    assert.deepEqual(call('GetCommMask', 0x999), { returned: false, error: 6, value: UNTOUCHED });
    // Closing a handle ends that open instance only: the device stays.
    assert.equal(call('GetCommMask', second).returned, true);
    assert.equal(sim.openDevice('COM1'), 0x108);
  });

  test('the table matches the full 64-bit value, as the sign-extended fd reaches it', () => {
    sim.addDevice('COM1');
    sim.setNextHandle(0x180000004);
    const unreachable = sim.openDevice('COM1');
    assert.equal(unreachable, -2147483644);
    assert.equal(call('GetCommMask', unreachable).error, 6, '0xFFFFFFFF80000004 is not 0x180000004');
    assert.equal(call('GetCommMask', 0x180000004n).returned, true);

    sim.setNextHandle(0xffffffff80000004n);
    const fd = sim.openDevice('COM1');
    assert.equal(fd, -2147483644);
    sim.clearCalls();
    assert.equal(call('GetCommMask', fd).returned, true);
    assert.deepEqual(sim.calls(), [['GetCommMask', -2147483644]]);
  });
});

describe('completion routines', () => {
  test('a WriteFileEx routine runs only inside the issuing thread\'s alertable SleepEx', () => {
    const seen = apcScenario(device());
    // Queued even though the device took the bytes at once.
    assert.equal(seen.written, true);
    assert.equal(seen.errorAfterWrite, 0, 'a successful WriteFileEx leaves the last error alone');
    assert.equal(seen.runsAfterWrite, 0, 'ran inside WriteFileEx');
    assert.deepEqual([seen.plainSleep, seen.runsAfterPlainSleep], [0, 0], 'ran in a sleep that is not alertable');
    assert.deepEqual([seen.otherSleep, seen.otherWait, seen.runsAfterOther], [0, 0, 0], 'ran on another thread');
    assert.deepEqual([seen.alertableSleep, seen.runsAfterAlertable], [0xc0, 1]);
    assert.equal(seen.onIssuer, true);
    assert.deepEqual([seen.code, seen.count, seen.sameOverlapped], [0, 3, true]);
    assert.deepEqual([seen.internal, seen.internalHigh], [0, 3]);
    assert.equal(seen.idleSleep, 0, 'a routine ran twice');
  });

  test('WriteFileEx on an invalid handle fails with 6 and queues nothing', async () => {
    const outcome = await finished(spawn('write', 0x998, Buffer.from('x')));
    assert.deepEqual([outcome.returned, outcome.error, outcome.routine.ran], [false, 6, false]);
  });
});

describe('writes', () => {
  for (const [limit, taken] of [[4, 4], [0, 0], [null, 10], [20, 10]]) {
    test(`with write limit ${limit} a write of 10 completes with ${taken}`, async () => {
      const fd = device('COM1', { writeLimit: limit });
      const data = Buffer.from('0123456789');
      const outcome = await finished(spawn('write', fd, data));
      assert.deepEqual(outcome.routine, { ran: true, onIssuer: true, error: 0, count: taken });
      assert.deepEqual(outcome.result, { ok: true, error: 0, count: taken });
      assert.deepEqual(sim.output('COM1'), data.subarray(0, taken));
      const write = sim.calls().find(([op]) => op === 'WriteFileEx');
      assert.deepEqual([write[1], write[3]], [fd, 10]);
    });
  }

  test('held writes stay pending and go out in order when released', async () => {
    const fd = device();
    sim.holdOutput('COM1', true);
    const first = spawn('write', fd, Buffer.from('ab'));
    await sim.until(() => sim.pending('COM1') === 1);
    const second = spawn('write', fd, Buffer.from('cd'));
    await sim.until(() => sim.pending('COM1') === 2);
    stillRunning(first);
    assert.equal(sim.output('COM1').length, 0);
    sim.holdOutput('COM1', false);
    assert.equal((await finished(first)).result.count, 2);
    assert.equal((await finished(second)).result.count, 2);
    assert.equal(sim.output('COM1').toString(), 'abcd');
  });

  test('a null-modem pair: what one sends lands in the other\'s input', async () => {
    const fd = device('COM1');
    const peer = device('COM2', { timeouts: AT_ONCE });
    sim.connect('COM1', 'COM2');
    await finished(spawn('write', fd, Buffer.from('ping')));
    assert.equal(sim.output('COM1').toString(), 'ping');
    assert.equal(sim.inputLength('COM2'), 4);
    const read = await finished(spawn('read', peer, 8));
    assert.equal(read.bytes.subarray(0, read.result.count).toString(), 'ping');
    assert.equal(sim.output('COM2').length, 0);
  });
});

describe('reads', () => {
  test('{ MAXDWORD, 0, 0 } returns at once with what has arrived, none included', async () => {
    const fd = device('COM1', { timeouts: AT_ONCE });
    const empty = await finished(spawn('read', fd, 4));
    assert.deepEqual([empty.routine.error, empty.routine.count, empty.result.count], [0, 0, 0]);
    sim.feed('COM1', Buffer.from('ab'));
    const some = await finished(spawn('read', fd, 4));
    assert.equal(some.result.count, 2);
    assert.deepEqual(some.bytes, Buffer.from([0x61, 0x62, 0, 0]));
  });

  test('all time-outs zero: the read waits until every byte has arrived', async () => {
    const fd = device('COM1', { timeouts: NO_TIMEOUTS });
    const id = spawn('read', fd, 4);
    await sim.until(() => sim.pending('COM1') === 1);
    sim.feed('COM1', Buffer.from('ab'));
    stillRunning(id);
    assert.equal(sim.inputLength('COM1'), 0, 'arrived bytes go into the waiting read');
    sim.feed('COM1', Buffer.from('cdef'));
    const outcome = await finished(id);
    assert.equal(outcome.bytes.toString(), 'abcd');
    assert.equal(sim.inputLength('COM1'), 2);
  });

  test('a total time-out ends the read with the bytes it has', async () => {
    const fd = device('COM1', { timeouts: [0, 0, 40, 0, 0] });
    const started = Date.now();
    const id = spawn('read', fd, 4);
    sim.feed('COM1', Buffer.from('a'));
    const outcome = await finished(id);
    assert.ok(Date.now() - started >= 35, 'ended before its time-out');
    assert.deepEqual([outcome.routine.error, outcome.result.count], [0, 1]);
  });

  test('ReadFile: TRUE when done at once, else 997 and the event set on completion', async () => {
    const fd = device('COM1', { timeouts: AT_ONCE });
    sim.feed('COM1', Buffer.from('xy'));
    const atOnce = await finished(spawn('readFile', fd, 4));
    assert.deepEqual([atOnce.returned, atOnce.result.count, atOnce.eventSignalled], [true, 2, true]);

    sim.setTimeouts('COM1', NO_TIMEOUTS);
    const id = spawn('readFile', fd, 2);
    await sim.until(() => sim.pending('COM1') === 1);
    sim.feed('COM1', Buffer.from('zw'));
    const later = await finished(id);
    assert.deepEqual([later.returned, later.error, later.eventSignalled], [false, 997, true]);
    assert.deepEqual(later.result, { ok: true, error: 0, count: 2 });
    assert.equal(later.bytes.toString(), 'zw');
    assert.equal(sim.counts().events, 0);
  });

  test('a ReadFile fault with 997 starts the read for real', async () => {
    const fd = device('COM1', { timeouts: AT_ONCE });
    sim.feed('COM1', Buffer.from('xy'));
    sim.fail('ReadFile', 997);
    const outcome = await finished(spawn('readFile', fd, 4));
    assert.deepEqual([outcome.returned, outcome.error], [false, 997]);
    assert.deepEqual(outcome.result, { ok: true, error: 0, count: 2 });
  });
});

describe('ending pending I/O', () => {
  const enders = [
    { how: 'CancelIoEx', end: (fd) => call('CancelIoEx', fd), code: 995 },
    { how: 'CloseHandle', end: (fd) => call('CloseHandle', fd), code: 995 },
    { how: 'removeDevice', end: () => sim.removeDevice('COM1'), code: 5, gone: true },
    { how: 'removeDevice with 31', end: () => sim.removeDevice('COM1', 31), code: 31, gone: true },
  ];
  for (const { how, end, code, gone } of enders) {
    test(`${how} ends a pending read, write and flush with ${code}`, async () => {
      const fd = device('COM1', { timeouts: NO_TIMEOUTS });
      sim.holdOutput('COM1', true);
      const read = spawn('read', fd, 4);
      const write = spawn('write', fd, Buffer.from('x'));
      const flush = spawn('flush', fd);
      await sim.until(() => sim.pending('COM1') === 3);
      end(fd);
      for (const id of [read, write]) {
        const outcome = await finished(id);
        assert.deepEqual([outcome.routine.ran, outcome.routine.onIssuer, outcome.routine.error], [true, true, code]);
        // The transfer reports its end even when its handle is gone.
        assert.deepEqual([outcome.result.ok, outcome.result.error, outcome.internal], [false, code, code]);
      }
      assert.deepEqual(await finished(flush), { returned: false, error: code });
      if (!gone) assert.equal(sim.output('COM1').length, 0, 'the aborted write was sent');
    });
  }

  test('after an unplug the open handle fails with the code, closes, and the name is gone', () => {
    const fd = device();
    sim.removeDevice('COM1', 31);
    assert.deepEqual(call('GetCommMask', fd), { returned: false, error: 31, value: UNTOUCHED });
    assert.equal(call('CloseHandle', fd).returned, true);
    assert.equal(call('CreateFileA', '\\\\.\\COM1', 3).error, 2);
  });

  test('CancelIoEx with nothing pending fails with 1168', () => {
    assert.deepEqual(call('CancelIoEx', device()), { returned: false, error: 1168 });
  });

  for (const [flags, ended] of [[0x1, ['write']], [0x2, ['read']], [0x4, []], [0xd, ['write']]]) {
    test(`PurgeComm 0x${flags.toString(16)} ends with 995: ${ended.join(', ') || 'nothing'}`, async () => {
      const fd = device('COM1', { timeouts: NO_TIMEOUTS });
      sim.holdOutput('COM1', true);
      const ids = {
        read: spawn('read', fd, 4),
        write: spawn('write', fd, Buffer.from('x')),
        flush: spawn('flush', fd),
      };
      await sim.until(() => sim.pending('COM1') === 3);
      assert.equal(call('PurgeComm', fd, flags).returned, true);
      for (const kind of ended) {
        const outcome = await finished(ids[kind]);
        assert.equal(kind === 'flush' ? outcome.error : outcome.routine.error, 995, kind);
      }
      assert.equal(sim.pending('COM1'), 3 - ended.length);
      call('CancelIoEx', fd);
      for (const kind of Object.keys(ids).filter((k) => !ended.includes(k))) await finished(ids[kind]);
    });
  }

  test('PurgeComm RXCLEAR empties the input queue', () => {
    const fd = device();
    sim.feed('COM1', Buffer.from('abc'));
    call('PurgeComm', fd, 0x4);
    assert.equal(sim.inputLength('COM1'), 3, 'TXCLEAR touched the input');
    call('PurgeComm', fd, 0x8);
    assert.equal(sim.inputLength('COM1'), 0);
  });

  test('ClearCommError reports no line errors and the bytes waiting, in and held out', async () => {
    const fd = device();
    sim.feed('COM1', Buffer.from('abcde'));
    sim.holdOutput('COM1', true);
    const id = spawn('write', fd, Buffer.from('xyz'));
    await sim.until(() => sim.pending('COM1') === 1);
    assert.deepEqual(call('ClearCommError', fd),
      { returned: true, error: 0, value: { errors: 0, cbInQue: 5, cbOutQue: 3 } });
    sim.holdOutput('COM1', false);
    await finished(id);
    assert.deepEqual(call('ClearCommError', 0x998).error, 6);
  });

  test('FlushFileBuffers blocks while the output is held and returns TRUE on release', async () => {
    const fd = device();
    sim.holdOutput('COM1', true);
    const id = spawn('flush', fd);
    await sim.until(() => sim.pending('COM1') === 1);
    stillRunning(id);
    sim.holdOutput('COM1', false);
    assert.deepEqual(await finished(id), { returned: true, error: 0 });
  });
});

describe('opening', () => {
  for (const [path, error] of [
    ['\\\\.\\COM1', 0],
    ['\\\\.\\com1', 0],
    ['COM1', 2],
    ['\\\\.\\COM2', 2],
    ['\\\\.\\\\\\.\\COM1', 2],
  ]) {
    test(`CreateFileA ${path} gives ${error || 'a handle'}`, () => {
      sim.addDevice('COM1');
      assert.equal(call('CreateFileA', path, 3).error, error);
    });
  }

  for (const [first, second, error] of [[3, 3, 0], [3, 0, 5], [0, 3, 5], [0, 0, 5]]) {
    test(`share ${first} then share ${second}: ${error ? `refused with ${error}` : 'both open'}`, () => {
      sim.addDevice('COM1');
      const opened = call('CreateFileA', '\\\\.\\COM1', first);
      assert.equal(opened.returned, true);
      assert.deepEqual(call('CreateFileA', '\\\\.\\COM1', second).error, error);
      call('CloseHandle', opened.value);
      if (error) assert.equal(call('CreateFileA', '\\\\.\\COM1', second).returned, true);
    });
  }

  test('the log shows name, access, share, creation and flags', () => {
    sim.addDevice('COM1');
    call('CreateFileA', '\\\\.\\COM1', 0);
    assert.deepEqual(sim.calls(), [['CreateFileA', '\\\\.\\COM1', 0xc0000000, 0, 3, 0x40000000]]);
  });
});

describe('communications state', () => {
  for (const fields of [{ ByteSize: 4 }, { ByteSize: 9 }, { Parity: 5 }, { StopBits: 3 }, { BaudRate: 0 }]) {
    test(`SetCommState refuses ${JSON.stringify(fields)} with 87 and keeps the DCB`, () => {
      const fd = device();
      const before = sim.dcb('COM1');
      assert.deepEqual(call('SetCommState', fd, fields), { returned: false, error: 87 });
      assert.deepEqual(sim.dcb('COM1'), before);
    });
  }

  test('SetCommState stores the DCB as given, logs it, and applies DTR and RTS control', () => {
    const fd = device();
    const fields = { BaudRate: 1, ByteSize: 5, StopBits: 2, fDtrControl: 1, fRtsControl: 2, fDummy2: 3 };
    assert.equal(call('SetCommState', fd, fields).returned, true);
    const stored = sim.dcb('COM1');
    assert.equal(stored.flags, 0x1 | 0x10 | 0x2000 | (3 << 15));
    for (const [name, value] of Object.entries(fields)) assert.equal(stored[name], value, name);
    assert.deepEqual(sim.calls().at(-1), ['SetCommState', fd, stored]);
    assert.deepEqual(sim.lines('COM1'), { rts: false, dtr: true, brk: false });
  });

  test('the default DCB is a plausible driver default', () => {
    const dcb = sim.dcb((device(), 'COM1'));
    const expected = { DCBlength: 28, BaudRate: 9600, flags: 1, ByteSize: 8, Parity: 0, StopBits: 0 };
    for (const [name, value] of Object.entries(expected)) assert.equal(dcb[name], value, name);
    assert.deepEqual([dcb.XonLim, dcb.XoffLim, dcb.XonChar, dcb.XoffChar], [2048, 512, 0x11, 0x13]);
  });

  test('EscapeCommFunction drives RTS, DTR and break and refuses other codes', () => {
    const fd = device();
    for (const [code, lines] of [
      [3, { rts: true, dtr: false, brk: false }],
      [5, { rts: true, dtr: true, brk: false }],
      [8, { rts: true, dtr: true, brk: true }],
      [4, { rts: false, dtr: true, brk: true }],
      [6, { rts: false, dtr: false, brk: true }],
      [9, { rts: false, dtr: false, brk: false }],
    ]) {
      assert.equal(call('EscapeCommFunction', fd, code).returned, true);
      assert.deepEqual(sim.lines('COM1'), lines, `code ${code}`);
    }
    for (const code of [1, 2, 7, 10]) assert.equal(call('EscapeCommFunction', fd, code).error, 87, `code ${code}`);
  });
});

describe('fault switch', () => {
  test('a fault fires once, writes no output, then the call works again', () => {
    const fd = device('COM1', { mask: 0x11 });
    sim.fail('GetCommMask', 31);
    assert.deepEqual(call('GetCommMask', fd), { returned: false, error: 31, value: UNTOUCHED });
    assert.deepEqual(call('GetCommMask', fd), { returned: true, error: 0, value: 0x11 });
  });

  test('times counts the failing calls, Infinity fails every one until cleared', () => {
    const fd = device();
    sim.fail('SetCommMask', 50, 2);
    assert.deepEqual([1, 2, 3].map(() => call('SetCommMask', fd, 1).error), [50, 50, 0]);
    sim.fail('SetCommMask', 87, Infinity);
    assert.deepEqual([1, 2, 3].map(() => call('SetCommMask', fd, 1).error), [87, 87, 87]);
    sim.clearFaults();
    assert.equal(call('SetCommMask', fd, 1).returned, true);
  });

  test('an operation it does not know is refused', () => {
    assert.throws(() => sim.fail('GetComMask', 31), /GetComMask/);
    assert.throws(() => sim.absent('CreateFileA', true), /CreateFileA/);
  });

  test('GetProcAddress finds the looked-up functions unless absent', () => {
    assert.deepEqual(call('GetProcAddress', 'kernel32.dll', 'CancelIoEx'), { returned: true, error: 0, value: true });
    const setupapi = call('GetProcAddress', 'Setupapi.dll', 'SetupDiGetDevicePropertyW');
    assert.deepEqual(setupapi, { returned: true, error: 0, value: true });
    assert.equal(call('GetProcAddress', 'kernel32.dll', 'SetupDiGetDevicePropertyW').returned, false);
    sim.absent('CancelIoEx', true);
    assert.deepEqual(call('GetProcAddress', 'KERNEL32', 'CancelIoEx'), { returned: false, error: 127, value: false });
    sim.absent('CancelIoEx', false);
    assert.equal(call('GetProcAddress', 'kernel32.dll', 'CancelIoEx').returned, true);
  });
});

describe('setup database and registry', () => {
  const CONTAINER = '{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}';
  const USB_KEY = 'SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_ABCD&PID_EF01';
  const fixture = {
    devices: [
      {
        instanceId: 'USB\\VID_ABCD&PID_EF01\\SN0001',
        locationInformation: 'Port_#0001.Hub_#0001',
        friendlyName: 'USB Serial Device (COM3)',
        mfg: 'Microsoft',
        containerId: CONTAINER.toLowerCase(),
        hardwareKey: { PortName: 'COM3' },
      },
      { instanceId: 'ROOT\\GONE\\0000', present: false, hardwareKey: { PortName: 'COM9' } },
      { instanceId: 'ACPI\\PNP0501\\1', hardwareKey: { PortName: { text: 'COM1', terminated: false } } },
      { instanceId: 'ACPI\\PNP0400\\1', classGuid: '{4D36E96C-E325-11CE-BFC1-08002BE10318}' },
    ],
    registry: [
      { key: `${USB_KEY}\\SN0002`, values: { ContainerID: '{00000000-0000-0000-0000-000000000000}' } },
      { key: `${USB_KEY}\\SN0001`, values: { ContainerID: CONTAINER } },
      { key: `${USB_KEY}\\${'L'.repeat(255)}` },
    ],
  };

  test('the walk gives the present Ports devices in order, with their properties and keys', () => {
    sim.loadSetup(fixture);
    const walk = sim.probes.walkSetup();
    assert.equal(walk.endError, 259);
    assert.deepEqual(walk.devices, [
      {
        instanceId: 'USB\\VID_ABCD&PID_EF01\\SN0001',
        locationInformation: 'Port_#0001.Hub_#0001',
        friendlyName: 'USB Serial Device (COM3)',
        mfg: 'Microsoft',
        portName: 'COM3',
        containerId: CONTAINER,
        containerType: 0x0d,
      },
      {
        instanceId: 'ACPI\\PNP0501\\1',
        locationInformation: { error: 13, required: 0 },
        friendlyName: { error: 13, required: 0 },
        mfg: { error: 13, required: 0 },
        portName: 'COM1',
        containerId: { error: 1168, required: 0 },
      },
    ]);
    assert.deepEqual(sim.counts(), { handles: 0, devices: 0, threads: 0, events: 0, keys: 0, sets: 0 });
  });

  test('texts that do not fit give 122 with the size needed', () => {
    sim.loadSetup(fixture);
    const [usb] = sim.probes.walkSetup({ idSize: 28, propertyBytes: 24 * 4 }).devices;
    assert.deepEqual(usb.instanceId, { error: 122, required: 29 });
    assert.deepEqual(usb.friendlyName, { error: 122, required: 25 * 4 });
    assert.equal(usb.mfg, 'Microsoft');
    assert.equal(sim.probes.walkSetup({ idSize: 29 }).devices[0].instanceId, 'USB\\VID_ABCD&PID_EF01\\SN0001');
  });

  test('subkeys keep fixture order, paths ignore case, names too long are refused', () => {
    sim.loadSetup(fixture);
    assert.deepEqual(sim.probes.subkeys(USB_KEY.toLowerCase()), {
      status: 0,
      count: 3,
      names: ['SN0002', 'SN0001', 234],
      afterLast: 259,
    });
    assert.equal(sim.probes.subkeys(`${USB_KEY}\\SN0003`).status, 2);
  });

  test('a value comes back as stored; one too large gives 234 and writes nothing', () => {
    sim.loadSetup({ registry: [{ key: 'K', values: { Whole: 'COM3', Bare: { text: 'COM4', terminated: false } } }] });
    const whole = sim.probes.queryValue('k', 'whole', 100);
    assert.deepEqual(whole, { type: 1, size: 20, text: 'COM3', terminated: true, untouched: false, status: 0 });
    const bare = sim.probes.queryValue('K', 'Bare', 100);
    assert.deepEqual([bare.size, bare.text, bare.terminated], [16, 'COM4', false]);
    const tight = sim.probes.queryValue('K', 'Whole', 19);
    assert.deepEqual([tight.status, tight.size, tight.untouched], [234, 20, true]);
    assert.equal(sim.probes.queryValue('K', 'Missing', 100).status, 2);
  });

  test('open keys and device-information sets are counted until closed', () => {
    sim.loadSetup(fixture);
    const keys = [sim.probes.openKey(USB_KEY), sim.probes.openKey(`${USB_KEY}\\SN0001`)];
    assert.equal(sim.counts().keys, 2);
    for (const { handle } of keys) assert.equal(call('RegCloseKey', handle).returned, true);
    assert.equal(sim.counts().keys, 0);
    assert.deepEqual(call('RegCloseKey', keys[0].handle), { returned: false, error: 6 });

    sim.fail('SetupDiDestroyDeviceInfoList', 6);
    sim.probes.walkSetup();
    assert.equal(sim.counts().sets, 1, 'the set that failed to close still counts');
  });

  test('fixture mistakes are refused with their place', () => {
    const typo = { devices: [{ instanceId: 'X', friendlyname: 'typo' }] };
    assert.throws(() => sim.loadSetup(typo), /devices\[0\].*friendlyname/);
    assert.throws(() => sim.loadSetup({ devices: [{ instanceId: 'X', containerId: '{nope}' }] }), /containerId/);
  });
});

describe('machine', () => {
  test('reset refuses while a simulated thread runs', async () => {
    const fd = device('COM1', { timeouts: NO_TIMEOUTS });
    const id = spawn('read', fd, 1);
    await sim.until(() => sim.pending('COM1') === 1);
    assert.throws(() => sim.reset(), /still run/);
    call('CancelIoEx', fd);
    await finished(id);
    sim.reset();
    assert.deepEqual(sim.counts(), { handles: 0, devices: 0, threads: 0, events: 0, keys: 0, sets: 0 });
  });

  test('held thread starts: a new thread does nothing until released', async () => {
    const fd = device();
    sim.holdThreads(true);
    const id = spawn('write', fd, Buffer.from('late'));
    stillRunning(id);
    assert.equal(sim.output('COM1').length, 0, 'the thread has not written');
    sim.holdThreads(false);
    assert.equal((await finished(id)).returned, true);
    assert.equal(sim.output('COM1').toString(), 'late');
  });

  test('the log holds the calls in order, COMMTIMEOUTS as five numbers, no last-error calls', () => {
    const fd = device();
    call('SetCommTimeouts', fd, [MAXDWORD, 0, 0, 0, 7]);
    call('GetCommMask', 0x998);
    assert.deepEqual(sim.calls(), [
      ['SetCommTimeouts', fd, [MAXDWORD, 0, 0, 0, 7]],
      ['GetCommMask', 0x998],
    ]);
    assert.deepEqual(sim.timeouts('COM1'), [MAXDWORD, 0, 0, 0, 7]);
  });
});
