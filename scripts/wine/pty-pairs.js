'use strict';
// Connected pairs of pseudo-terminals made by socat, and their COM links in a Wine prefix.
//
// `socat pty,link=A pty,link=B` copies what is written on one terminal to the other, so the two
// ends form a null-modem cable. Pair i becomes COM(5+2i) and COM(6+2i): the links
// <prefix>/dosdevices/comN point at socat's links, which point at /dev/pts/N.

const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');

const FIRST_PORT = 5;
const READY_TIMEOUT_MS = 10000;

function portNames(index) {
  return [`COM${FIRST_PORT + 2 * index}`, `COM${FIRST_PORT + 2 * index + 1}`];
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Starts one socat and resolves once both of its links exist. The pair object holds the child,
// a promise of its exit and its log (socat tells what went wrong on standard error).
async function startPair(index, dir) {
  const names = portNames(index);
  const links = names.map((n) => path.join(dir, n.toLowerCase()));
  const child = spawn('socat', ['-d', '-d', ...links.map((l) => `pty,raw,echo=0,link=${l}`)], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const pair = { index, names, links, child, log: '', exited: null, exitCode: undefined };
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (s) => {
    // Keep the start, which says why socat failed; later lines are only its shutdown.
    if (pair.log.length < 16384) pair.log += s;
  });
  pair.exited = new Promise((resolve) => {
    child.once('error', (e) => { pair.exitCode = e.code === 'ENOENT' ? 'socat is not installed' : e.message; resolve(); });
    child.once('exit', (code, signal) => { pair.exitCode = signal || code; resolve(); });
  });
  const deadline = Date.now() + READY_TIMEOUT_MS;
  while (!links.every((l) => fs.existsSync(l))) {
    if (pair.exitCode !== undefined) {
      throw new Error(`socat for ${names.join('/')} ended (${pair.exitCode}) before its terminals were ready\n${pair.log}`);
    }
    if (Date.now() > deadline) {
      throw new Error(`socat for ${names.join('/')} made no terminals in ${READY_TIMEOUT_MS} ms\n${pair.log}`);
    }
    await delay(10);
  }
  return pair;
}

// Ends a pair's socat; resolves once it has exited. socat removes its links as it goes, so the
// COM ports of the pair then name a device that is gone.
async function endPair(pair, graceMs = 3000) {
  if (pair.exitCode === undefined) {
    pair.child.kill('SIGTERM');
    const timer = setTimeout(() => pair.child.kill('SIGKILL'), graceMs);
    await pair.exited;
    clearTimeout(timer);
  }
}

// Removes the COM links of earlier runs, from COM5 up: a run with more pairs leaves more of them.
function removeComLinks(prefix) {
  const dir = path.join(prefix, 'dosdevices');
  for (const name of fs.readdirSync(dir)) {
    const m = /^com(\d+)$/i.exec(name);
    if (m && Number(m[1]) >= FIRST_PORT) fs.unlinkSync(path.join(dir, name));
  }
}

function linkPair(prefix, pair) {
  pair.names.forEach((name, k) => {
    fs.symlinkSync(pair.links[k], path.join(prefix, 'dosdevices', name.toLowerCase()));
  });
}

module.exports = { startPair, endPair, linkPair, removeComLinks, portNames };
