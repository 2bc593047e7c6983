'use strict';
// The Wine prefix that the Wine session runs in: made once with `wineboot -i`, kept in a cache folder and
// reused, one run at a time.
//
// A prefix is keyed by the node.exe version and the Wine version, so an upgrade of either makes a
// new one instead of letting Wine update an old one in place at every start. Right after the first
// boot its registry files are copied aside; every run puts them back before the server starts, so a
// fixture imported by one run never leaks into the next.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const REGISTRY_FILES = ['system.reg', 'user.reg', 'userdef.reg'];
const READY_MARK = '.corvane-prefix.json';
const PRISTINE_DIR = '.corvane-pristine';
const LEFTOVERS = 'leftovers.json';

// Environment that every Wine process of the Wine session gets. mscoree and mshtml are disabled so that
// the first boot does not offer to install Mono and Gecko; winemenubuilder has nothing to do here.
function wineEnv(prefix, base = process.env) {
  return {
    ...base,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
    NODE_SKIP_PLATFORM_CHECK: '1',
  };
}

// Runs a Wine tool to completion; throws with its output when it fails or overruns. The output
// goes through a file: a Wine tool may start the server or a service that inherits its standard
// streams and outlives it, and a pipe held that way would keep spawnSync waiting.
function runTool(command, args, env, timeoutMs, { allowFailure = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-tool-'));
  const file = path.join(dir, 'output');
  const fd = fs.openSync(file, 'w');
  let r;
  try {
    r = spawnSync(command, args, { env, timeout: timeoutMs, stdio: ['ignore', fd, fd] });
  } finally {
    fs.closeSync(fd);
  }
  const output = fs.readFileSync(file, 'utf8');
  fs.rmSync(dir, { recursive: true, force: true });
  if (r.error && r.error.code === 'ENOENT') {
    throw new Error(`${command} is not installed (Debian: apt-get install wine wine64 socat)`);
  }
  if (r.error || (!allowFailure && r.status !== 0)) {
    const why = r.error ? r.error.message : `exit status ${r.status}`;
    throw new Error(`${command} ${args.join(' ')} failed (${why})\n${output}`.trim());
  }
  return { status: r.status, output };
}

function wineVersion() {
  const r = runTool('wine', ['--version'], wineEnv('/nonexistent'), 30000);
  return r.output.trim();
}

function nodeExeVersion(nodeExe) {
  const pkg = path.join(path.dirname(nodeExe), '..', 'package.json');
  try {
    return 'v' + JSON.parse(fs.readFileSync(pkg, 'utf8')).version;
  } catch {
    const st = fs.statSync(nodeExe);
    return `size${st.size}-mtime${Math.floor(st.mtimeMs)}`;
  }
}

// What the prefix is made for: { node, wine, key }, key being a folder name made of both versions.
function describeTools(nodeExe) {
  const node = nodeExeVersion(nodeExe);
  const wine = wineVersion();
  const key = `node-${node}_${wine}`.replace(/[^A-Za-z0-9.+-]+/g, '_').replace(/_+$/, '');
  return { node, wine, key };
}

// Stops the server of the prefix, and with it every Windows process running there.
function stopServer(prefix) {
  const env = wineEnv(prefix);
  runTool('wineserver', ['-k'], env, 30000, { allowFailure: true });
  runTool('wineserver', ['-w'], env, 30000, { allowFailure: true });
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// One session per prefix at a time: the COM links and the server belong to the prefix. The lock is a
// folder holding the owner's pid and what the owner started (see noteLeftovers); a lock whose owner
// is gone is taken over, and what that owner started is handed to the new one to clean up.
async function acquireLock(lockDir, timeoutMs, log) {
  const deadline = Date.now() + timeoutMs;
  let told = false;
  let leftovers = null;
  for (;;) {
    try {
      fs.mkdirSync(lockDir);
      fs.writeFileSync(path.join(lockDir, 'pid'), String(process.pid));
      return { release: () => fs.rmSync(lockDir, { recursive: true, force: true }), leftovers };
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
    let owner = NaN;
    try {
      owner = Number(fs.readFileSync(path.join(lockDir, 'pid'), 'utf8'));
    } catch {
      // The owner may be between mkdir and writing its pid: look again shortly.
    }
    if (Number.isInteger(owner) && owner > 0 && !isAlive(owner)) {
      try {
        leftovers = JSON.parse(fs.readFileSync(path.join(lockDir, LEFTOVERS), 'utf8'));
      } catch {
        // The owner started nothing, or died before it said so.
      }
      fs.rmSync(lockDir, { recursive: true, force: true });
      continue;
    }
    if (Date.now() > deadline) {
      throw new Error(`the Wine prefix is still locked by pid ${owner} (${lockDir})`);
    }
    if (!told && Number.isInteger(owner)) {
      log(`waiting for the Wine prefix, in use by pid ${owner}`);
      told = true;
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Records in the lock what a run has started ({ tmpDir, socatPids }), for the next owner in case
// this process is killed without a chance to clean up.
function noteLeftovers(lockDir, leftovers) {
  fs.writeFileSync(path.join(lockDir, LEFTOVERS), JSON.stringify(leftovers));
}

function isReady(prefix) {
  return fs.existsSync(path.join(prefix, READY_MARK))
    && REGISTRY_FILES.every((f) => fs.existsSync(path.join(prefix, PRISTINE_DIR, f)));
}

function createPrefix(prefix, key, log) {
  fs.rmSync(prefix, { recursive: true, force: true });
  fs.mkdirSync(path.dirname(prefix), { recursive: true });
  log(`creating the Wine prefix ${prefix} (once; this takes a while)`);
  const started = Date.now();
  const env = wineEnv(prefix);
  try {
    runTool('wineboot', ['-i'], env, 300000);
  } catch (error) {
    // The first wineboot on a machine that has just installed Wine can fail once ("ShellExecuteEx
    // failed: Internal error") and succeed when run again on a new prefix.
    log(`wineboot failed once; making the prefix again\n${error.message}`);
    stopServer(prefix);
    fs.rmSync(prefix, { recursive: true, force: true });
    runTool('wineboot', ['-i'], env, 300000);
  }
  // The registry reaches its files when the server exits.
  runTool('wineserver', ['-w'], env, 60000, { allowFailure: true });
  fs.mkdirSync(path.join(prefix, PRISTINE_DIR));
  for (const f of REGISTRY_FILES) {
    fs.copyFileSync(path.join(prefix, f), path.join(prefix, PRISTINE_DIR, f));
  }
  fs.writeFileSync(path.join(prefix, READY_MARK), JSON.stringify({ key, created: new Date().toISOString() }) + '\n');
  log(`Wine prefix ready in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

function restoreRegistry(prefix) {
  for (const f of REGISTRY_FILES) {
    fs.copyFileSync(path.join(prefix, PRISTINE_DIR, f), path.join(prefix, f));
  }
}

// Locks, creates if needed and resets `prefix`. Returns { lockDir, release, leftovers }. On return no
// server runs for the prefix and its registry is the one of the first boot.
async function openPrefix({ prefix, key, lockTimeoutMs, log }) {
  fs.mkdirSync(path.dirname(prefix), { recursive: true });
  const lockDir = prefix + '.lock';
  const { release, leftovers } = await acquireLock(lockDir, lockTimeoutMs, log);
  try {
    // A server left by a run that was killed would hold the old registry and devices.
    if (fs.existsSync(prefix)) stopServer(prefix);
    if (!isReady(prefix)) createPrefix(prefix, key, log);
    restoreRegistry(prefix);
  } catch (e) {
    release();
    throw e;
  }
  return { lockDir, release, leftovers };
}

module.exports = { openPrefix, describeTools, noteLeftovers, stopServer, wineEnv, runTool };
