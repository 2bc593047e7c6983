// Debian's ser2net, started by a test with a configuration file of its own: one end of a socat
// pseudo-terminal pair served as RFC 2217 and one end of another as raw TCP, on free ports of
// 127.0.0.1; the other end of each pair plays the device. ser2net opens a device only when a
// client connects, so a device sees nothing before then.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startPair, devicePath } = require('../../../scripts/socat-pairs');
const { binaryPath } = require('../../support/module');
const { freePort, untilListening } = require('./network');

const children = [];
process.on('exit', () => { for (const child of children) child.kill('SIGKILL'); });

const connection = (name, accepter, device, kickOldUser) => `connection: &${name}
    accepter: ${accepter}
    enable: on
    options:
      kickolduser: ${kickOldUser}
    connector: serialdev,${device},9600n81,local
`;

const doubleEnv = ({ state, log }, link) => ({
  LD_PRELOAD: path.join(path.dirname(binaryPath), 'libioctl_double.so'),
  CORVANE_DOUBLE_DEVICE: devicePath(link),
  CORVANE_DOUBLE_STATE: state,
  CORVANE_DOUBLE_LOG: log,
});

// Resolves with { rfc2217: { url, device, pair }, raw: { url, device, pair }, child, kill() } once
// ser2net listens on both ports. `device` is the pty end the test plays the device on. With
// `kickOldUser` false, ser2net's default, a second client is refused while one is connected.
// With `double` ({ state, log }: two files), the ioctl double (test/linux/doubles) is preloaded
// into ser2net on the RFC 2217 device, which then has modem lines, and logs what ser2net asks of it.
async function startSer2net({ kickOldUser = true, double = null } = {}) {
  const rfcPair = startPair();
  const rawPair = startPair();
  const [rfcPort, rawPort] = [await freePort(), await freePort()];
  const config = path.join(rfcPair.dir, 'ser2net.yaml');
  fs.writeFileSync(config, `%YAML 1.1\n---\n${connection('rfc2217', `telnet(rfc2217),tcp,127.0.0.1,${rfcPort}`, rfcPair.links[0], kickOldUser)}`
    + connection('raw', `tcp,127.0.0.1,${rawPort}`, rawPair.links[0], kickOldUser));
  // -n: in the foreground; -u: no UUCP lock files, which a killed ser2net would leave behind.
  const child = spawn('ser2net', ['-n', '-u', '-c', config, '-P', path.join(rfcPair.dir, 'ser2net.pid')],
    { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...(double && doubleEnv(double, rfcPair.links[0])) } });
  children.push(child);
  let log = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { if (log.length < 16384) log += text; });
  await untilListening([rfcPort, rawPort], () => (child.exitCode !== null ? `ser2net ended: ${log}` : null));
  return {
    rfc2217: { url: `rfc2217://127.0.0.1:${rfcPort}`, device: rfcPair.links[1], pair: rfcPair },
    raw: { url: `tcp://127.0.0.1:${rawPort}`, device: rawPair.links[1], pair: rawPair },
    child,
    // ser2net first: once a pty's other end is gone it spins and ignores SIGTERM.
    async kill() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGKILL');
        await ended;
      }
      for (const pair of [rfcPair, rawPair]) pair.child.kill('SIGKILL');
    },
  };
}

module.exports = { startSer2net };
