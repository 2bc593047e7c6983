// A second host for the tests, as root: a network namespace of the test's own joined to this one
// by a veth pair on a /30 of its own, from which a client connects to a server of this process.
'use strict';
const crypto = require('node:crypto');
const os = require('node:os');
const { execFileSync, execFile } = require('node:child_process');

// Why the namespace cannot be made here, or null.
function cannotMake() {
  if (process.getuid?.() !== 0) return 'a network namespace needs root (CI runs as root)';
  try {
    execFileSync('ip', ['-V'], { stdio: 'ignore' });
  } catch {
    return 'ip (iproute2) is not installed';
  }
  return null;
}

const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });

// Makes the namespace; resolves with { here, there, link, connect(host, port), remove() }: `here`
// is this host's address on the link, `there` the namespace's, `link` the /30 of both. The /30 is
// of 198.18.0.0/15, the range kept for benchmarking networks, which no real network routes (a
// /30 of 10.0.0.0/8 could take the route to hosts of this machine's own network), with
// addresses that no interface here has, and the names are the process's own.
function makeNamespace() {
  const used = Object.values(os.networkInterfaces()).flat().map((entry) => entry.address);
  const tag = crypto.randomBytes(3).toString('hex');
  const name = `corvane-${process.pid}-${tag}`;
  let here;
  let there;
  let link;
  do {
    const [b, c, d] = crypto.randomBytes(3);
    const base = d & 0xfc;
    const net = `198.${18 + (b & 1)}.${c}`;
    link = `${net}.${base}/30`;
    here = `${net}.${base + 1}`;
    there = `${net}.${base + 2}`;
  } while (used.includes(here) || used.includes(there));
  const [outer, inner] = [`cvh${tag}`, `cvn${tag}`];
  ip('netns', 'add', name);
  try {
    ip('link', 'add', outer, 'type', 'veth', 'peer', 'name', inner);
    ip('link', 'set', inner, 'netns', name);
    ip('addr', 'add', `${here}/30`, 'dev', outer);
    ip('link', 'set', outer, 'up');
    ip('-n', name, 'addr', 'add', `${there}/30`, 'dev', inner);
    ip('-n', name, 'link', 'set', inner, 'up');
    ip('-n', name, 'link', 'set', 'lo', 'up');
  } catch (error) {
    // The outer end stays here when the inner one had not moved yet.
    try {
      ip('link', 'del', outer);
    } catch {
      // gone with the namespace, or never made
    }
    ip('netns', 'del', name);
    throw error;
  }
  return {
    here,
    there,
    link,
    // Connects from the namespace; resolves with what became of the connection: 'served' (the
    // server said something), 'closed' (it closed the connection without a word) or the code of
    // the failure (ECONNREFUSED: nothing listens there).
    connect: (host, port) => new Promise((resolve, reject) => {
      execFile('ip', ['netns', 'exec', name, process.execPath, '-e', PROBE, host, String(port)], { timeout: 20000 },
        (error, stdout, stderr) => (error ? reject(new Error(`the probe: ${stderr || error.message}`)) : resolve(stdout.trim())));
    }),
    // Taking the namespace away takes its end of the veth pair, and the pair with it.
    remove: () => ip('netns', 'del', name),
  };
}

// What the client in the namespace runs.
const PROBE = `
const [host, port] = process.argv.slice(1);
const socket = require('node:net').connect(Number(port), host);
let said = false;
socket.on('data', () => { said = true; socket.destroy(); console.log('served'); });
socket.on('close', () => { if (!said) console.log('closed'); });
socket.on('error', (error) => { said = true; console.log(error.code); });
`;

module.exports = { cannotMake, makeNamespace };
