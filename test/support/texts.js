// What the module's Errors say where the two systems differ, for the tests that run on both: one
// entry per case, { windows, linux }, and the export holds the side of the system under test (the
// simulated platform and Wine are Windows). A shared test takes its expected text from here, so
// that it runs whole on every system.
'use strict';
const { onLinux } = require('./module');

// The request of each function on a number that names no port: its message (it names no call, since
// none was made).
const noPortRequests = (label, texts) => Object.fromEntries(Object.entries(texts).map(([fn, message]) =>
  [fn, { message: `${message}: ${label}` }]));

const TEXTS = {
  // A read, a write, a drain or a break that close or an output flush ended.
  abortedRead: {
    windows: 'Reading from COM port (ReadIOCompletion): Operation aborted',
    linux: 'Reading from port (read): Operation canceled',
  },
  abortedWrite: {
    windows: 'Writing to COM port (GetOverlappedResult): Operation aborted',
    linux: 'Writing to port (write): Operation canceled',
  },
  abortedDrain: {
    windows: 'Draining connection (FlushFileBuffers): Operation aborted',
    linux: 'Draining connection (tcdrain): Operation canceled',
  },
  abortedBreak: {
    windows: 'Sending a break (SetCommBreak): Operation aborted',
    linux: 'Sending a break (TIOCSBRK): Operation canceled',
  },
  // The end of the text of any cancelled request.
  cancelled: { windows: /: Operation aborted$/, linux: /: Operation canceled$/ },
  // A read whose Buffer lost its memory while the read waited.
  detachedRead: {
    windows: 'Reading from COM port: The buffer was detached or shrunk while the read was pending',
    linux: 'Reading from port (read): the Buffer was detached',
  },
  // A request on a number that no open returned (or that close has ended): the closed-handle text.
  noPort: {
    windows: {
      errno: 6,
      ...noPortRequests('Invalid handle', {
        write: 'Writing to COM port (WriteFileEx)',
        read: 'Setting COM timeout (SetCommTimeouts)',
        flush: 'Flushing connection (PurgeComm)',
        drain: 'Draining connection (FlushFileBuffers)',
        close: 'Closing connection (CloseHandle)',
      }),
    },
    linux: {
      errno: 9,
      ...noPortRequests('Bad file descriptor', {
        write: 'Writing to port (write)',
        read: 'Reading from port (read)',
        flush: 'Flushing connection (tcflush)',
        drain: 'Draining connection (tcdrain)',
        close: 'Closing connection (close)',
      }),
    },
  },
  // A path that names no device, and what its open calls back with.
  missingPort: {
    windows: {
      path: 'COM42',
      message: 'Opening COM42: File not found',
      fields: { code: 'ENOENT', errno: 2, syscall: 'CreateFile', path: 'COM42' },
    },
    linux: {
      path: '/dev/corvane-none',
      message: 'Opening /dev/corvane-none: No such file or directory',
      fields: { code: 'ENOENT', errno: 2, syscall: 'open', path: '/dev/corvane-none' },
    },
  },
  // set and get on a port of the test's null-modem pairs. A simulated device has modem lines;
  // a pseudo-terminal has none, under Wine (which reports it to get only) as on Linux.
  modemLines: {
    windows: { set: null, getFailure: /^Getting control settings on COM port \(GetCommModemStatus\): / },
    linux: {
      set: 'Setting options on port (TIOCMBIS): Inappropriate ioctl for device',
      getFailure: /^Getting control settings on port \(TIOCMGET\): Inappropriate ioctl for device$/,
    },
  },
};

module.exports = Object.fromEntries(Object.entries(TEXTS).map(([name, { windows, linux }]) =>
  [name, onLinux ? linux : windows]));
