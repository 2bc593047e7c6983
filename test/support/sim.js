'use strict';
// The simulated Windows platform of the native build, as tests drive it.
// It loads <build>/sim_control.node, where <build> is $CORVANE_NATIVE_BUILD
// (relative to the repository root, or absolute) or build/native. Load
// corvane.node from the same folder: both add-ons then share one
// libcorvane_sim.so, so one simulated machine.
//
// Every function may be called while the module's threads run.
//
// Machine
//   reset()                      empty machine; throws while simulated threads run
//   setNextHandle(value)         number or BigInt; the next handle is exactly
//                                that value (handles then go on in steps of 4)
//   holdThreads(bool)            new threads wait before they run anything
//   closeHandle(handle)          close without the log; false if unknown
//   counts()                     { handles, devices, threads, events, keys, sets }
// Devices
//   addDevice(name, { dcb, timeouts, modemStatus, mask, writeLimit } = {})
//                                dcb: DCB fields over the driver default
//   removeDevice(name, code = 5) unplug: pending I/O ends with code, later
//                                calls on its handles fail with it
//   connect(nameA, nameB)        null-modem pair
//   openDevice(name) -> fd       as a CreateFileA with share mode 3 would
//   feed(name, Buffer)           bytes arrive in the input queue
//   output(name) -> Buffer       every byte sent so far
//   inputLength(name)
//   holdOutput(name, bool)       writes stay pending and FlushFileBuffers
//                                blocks until released
//   setWriteLimit(name, n|null)  bytes per write completion
//   dcb(name) / setDcb(name, fields)
//                                every field by its Windows name, plus the
//                                32-bit flags word as `flags`
//   timeouts(name) / setTimeouts(name, [5 numbers])
//   lines(name) -> { rts, dtr, brk }
//   mask(name) / setMask(name, v), modemStatus(name) / setModemStatus(name, bits)
//   pending(name)                I/O pending on the device, blocked flushes included
// Faults and log
//   fail(op, code, times = 1, skip = 0)
//                                times: a count, or Infinity; 0 removes it;
//                                the first skip calls still pass
//   absent(op, bool)             GetProcAddress finds no op
//   clearFaults()
//   callsOf(op)                  the entries of calls() for one operation
//   calls() -> [[op, ...args]]   handles as signed numbers, addresses as
//                                numbers, DCB as an object, COMMTIMEOUTS as
//                                an array of five
//   clearCalls()
// Setup database and registry
//   loadSetup(fixture | path to a JSON file)   replaces both; format below
// Helpers
//   until(predicate, ms = 2000)  resolves once predicate() is true
//   probes                       test-only, for the simulator's own tests:
//                                spawn(op, fd, arg), join(id, ms), apcScenario(fd)
//                                (control/probes.cc), call(op, a, b)
//                                (control/calls.cc), walkSetup(options),
//                                queryValue, subkeys, openKey
//                                (control/setup_probes.cc)
//
// The fixture of loadSetup, one scenario that can also be written out as a
// .reg file (each device under Enum\<instanceId>, each key as a section):
//   {
//     "devices": [                      // the Ports devices, in walk order
//       { "instanceId": "USB\\VID_ABCD&PID_EF01\\SN0001",
//         "classGuid": "{4D36E978-E325-11CE-BFC1-08002BE10318}",  // default
//         "present": true,                                       // default
//         "locationInformation": "Port_#0001.Hub_#0001",  // SPDRP 13
//         "friendlyName": "USB Serial Device (COM3)",     // SPDRP 12
//         "mfg": "Microsoft",                             // SPDRP 11
//         "containerId": "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}",
//         "hardwareKey": { "PortName": "COM3" } }         // DIREG_DEV values
//     ],
//     "registry": [                     // below HKEY_LOCAL_MACHINE, in order
//       { "key": "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_ABCD&PID_EF01\\SN0001",
//         "values": { "ContainerID": "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}" } }
//     ]
//   }
// A value (or property) is a text, stored as REG_SZ with its NUL, or an object
// { "text": "...", "terminated": false, "type": 1 } or { "hex": "0a0b0c", "type": 3 }.
// Missing properties are absent; missing parent keys are made on the way.
// Wide data take sizeof(WCHAR) = 4 bytes a unit in this build.

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const buildDir = path.resolve(root, process.env.CORVANE_NATIVE_BUILD || path.join('build', 'native'));
const controlPath = path.join(buildDir, 'sim_control.node');
if (!fs.existsSync(controlPath)) {
  throw new Error(`${controlPath} is missing: build it with cmake --build ${buildDir} --target sim_control`);
}
const control = require(controlPath);

function fail(op, code, times = 1, skip = 0) {
  control.fail(op, code, times, skip);
}

function addDevice(name, options = {}) {
  control.addDevice(name, options);
}

function removeDevice(name, code) {
  control.removeDevice(name, code);
}

function loadSetup(fixture) {
  control.loadSetup(typeof fixture === 'string' ? JSON.parse(fs.readFileSync(fixture, 'utf8')) : fixture);
}

async function until(predicate, ms = 2000) {
  const end = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > end) throw new Error(`sim.until: still false after ${ms} ms: ${predicate}`);
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}

module.exports = {
  buildDir,
  reset: control.reset,
  setNextHandle: control.setNextHandle,
  holdThreads: control.holdThreads,
  closeHandle: control.closeHandle,
  counts: control.counts,
  addDevice,
  removeDevice,
  connect: control.connect,
  openDevice: control.openDevice,
  feed: control.feed,
  output: control.output,
  inputLength: control.inputLength,
  holdOutput: control.holdOutput,
  setWriteLimit: control.setWriteLimit,
  dcb: control.dcb,
  setDcb: control.setDcb,
  timeouts: control.timeouts,
  setTimeouts: control.setTimeouts,
  lines: control.lines,
  mask: control.mask,
  setMask: control.setMask,
  modemStatus: control.modemStatus,
  setModemStatus: control.setModemStatus,
  pending: control.pending,
  fail,
  absent: control.absent,
  clearFaults: control.clearFaults,
  calls: control.calls,
  callsOf: (op) => control.calls().filter((entry) => entry[0] === op),
  clearCalls: control.clearCalls,
  loadSetup,
  until,
  probes: {
    spawn: control.spawn,
    join: control.join,
    apcScenario: control.apcScenario,
    call: control.call,
    walkSetup: control.walkSetup,
    queryValue: control.queryValue,
    subkeys: control.subkeys,
    openKey: control.openKey,
  },
};
