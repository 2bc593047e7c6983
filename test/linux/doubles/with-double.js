'use strict';
// Runs steps (doubles/steps.js) in a child process with the ioctl double preloaded on the device of
// the pseudo-terminal at path, its state file and read chunks as given; returns the outcome of
// each step and the double's log.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { binaryPath } = require('../../support/module');
const { devicePath } = require('../../../scripts/socat-pairs');

const double = path.join(path.dirname(binaryPath), 'libioctl_double.so');

// The environment that preloads the double on port's device, with its files in dir: state (as
// given), log, and the folder reads/ of chunks (each chunk's name and bytes), for any program.
function doubleEnvironment(dir, port, state = '', chunks = {}) {
  fs.writeFileSync(path.join(dir, 'state'), state);
  fs.mkdirSync(path.join(dir, 'reads'));
  for (const [name, bytes] of Object.entries(chunks)) fs.writeFileSync(path.join(dir, 'reads', name), bytes);
  return {
    ...process.env,
    // After the sanitizer runtime when there is one; valgrind's own preloads (this process may run
    // under memcheck) belong to no child.
    LD_PRELOAD: [...(process.env.LD_PRELOAD || '').split(/[ :]/).filter((lib) => lib && !/vgpreload/.test(lib)), double]
      .join(' '),
    CORVANE_DOUBLE_DEVICE: devicePath(port),
    CORVANE_DOUBLE_STATE: path.join(dir, 'state'),
    CORVANE_DOUBLE_LOG: path.join(dir, 'log'),
    CORVANE_DOUBLE_READS: path.join(dir, 'reads'),
  };
}

function withDouble(t, port, steps, state = '', chunks = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-double-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const env = doubleEnvironment(dir, port, state, chunks);
  const stdout = execFileSync(process.execPath, [path.join(__dirname, 'steps.js'), binaryPath, port,
    JSON.stringify(steps)], { env, encoding: 'utf8', timeout: 30000 });
  const log = fs.existsSync(env.CORVANE_DOUBLE_LOG) ? fs.readFileSync(env.CORVANE_DOUBLE_LOG, 'utf8').trim().split('\n') : [];
  return { outcomes: JSON.parse(stdout), log };
}

// The lines of a log that start with one of the requests named.
const linesOf = (log, ...requests) => log.filter((line) => requests.includes(line.split(' ')[0]));

module.exports = { withDouble, doubleEnvironment, linesOf };
