'use strict';
// CPU pinning for the transfer benchmarks. On a virtual machine whose idle CPUs halt, a thread
// woken on another CPU costs tens of microseconds, and where it lands changes from run to run:
// pinned, the program runs on one CPU and its peer (socat, and Wine's server) on another, every
// run alike.
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

// The CPUs this process may run on, from "0-3,8" in /proc/self/status.
function allowedCpus() {
  const line = /Cpus_allowed_list:\s*(\S+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'));
  const cpus = [];
  for (const part of (line ? line[1] : '0').split(',')) {
    const [from, to = from] = part.split('-').map(Number);
    for (let cpu = from; cpu <= to; cpu++) cpus.push(cpu);
  }
  return cpus;
}

// Distinct CPUs for the program and its peers (the last ones allowed), or null with fewer than two.
function chooseCpus(count = 2) {
  const cpus = allowedCpus();
  if (cpus.length < 2) return null;
  const chosen = cpus.slice(-count);
  while (chosen.length < count) chosen.push(chosen[chosen.length - 1]);
  return { program: chosen[0], peers: chosen.slice(1), all: cpus.join(',') };
}

// Sets the CPUs of a running process and all its threads.
function pinProcess(pid, cpus) {
  const r = spawnSync('taskset', ['-a', '-p', '-c', String(cpus), String(pid)], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`taskset could not pin process ${pid} to CPU ${cpus}: ${r.stderr.trim()}`);
}

// [command, args] run on the given CPU, or as it is when cpu is null.
function onCpu(cpu, command, args) {
  return cpu === null ? [command, args] : ['taskset', ['-c', String(cpu), command, ...args]];
}

module.exports = { allowedCpus, chooseCpus, pinProcess, onCpu };
