'use strict';
// The Linux transfer benchmark's figures for the layers that users hold (the Port, the Web Serial
// API) against the functions of the same build, from transfer.js's counts and rounds, and the
// many-ports figure (many_ports.js), which it measures itself. Each aim is held against the
// functions of the same run.
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { fmt, summary, withSpread } = require('../stats');
const { markdown, aim, figureCell, ratioOf } = require('../report');

const THROUGHPUT = /^throughput/;
const ROUND_TRIP = 'round trip, median (µs)';
const P99 = 'round trip, p99 (µs)';
const WRITES = '16-byte writes per second';

// The aims of a layer's figure against the functions': [bound, atMost, label] or null.
function timeAim(layer, name, shared) {
  const port = layer.startsWith('Port');
  if (THROUGHPUT.test(name)) return layer.startsWith('Web Serial') && !layer.includes('64 KiB') ? [0.8, false] : [0.9, false];
  if (name === ROUND_TRIP && port) return shared ? [1.15, true] : [1.05, true];
  if (name === P99 && port) return shared ? [2, true] : [1.5, true];
  if (name === WRITES) return port ? [0.95, false] : [0.9, false];
  return null;
}

// Counts of each layer beside the functions', with their ratios.
function layerCountTable(counts, functions, layers, aims) {
  const rows = [
    ['system calls per round trip', (c) => c.trip.total, false],
    ['system calls per 16-byte write', (c) => c.write.total, false],
    ['user instructions per round trip, main thread', (c) => c.instructions, true],
    ['user instructions per 16-byte write, main thread', (c) => c.writeInstructions, true],
    ['user instructions per round trip, other threads', (c) => c.instructionsElsewhere, false],
    ['user instructions per 16-byte write, other threads', (c) => c.writeInstructionsElsewhere, false],
  ];
  const header = ['count', functions, ...layers, ...layers.map((l) => `${l} ÷ ${functions}`), 'aim'];
  const lines = rows.map(([name, get, judged]) => {
    const ratios = layers.map((l) => get(counts[l]) / get(counts[functions]));
    const entries = judged ? layers.flatMap((l, i) => (l.startsWith('Port')
      ? [{ who: l, what: name, aim: aim(ratios[i], 1.5, { atMost: true, label: `1.5× ${functions}` }), shown: ratios[i].toFixed(2) }]
      : [])) : [];
    return [name, fmt(get(counts[functions])), ...layers.map((l) => fmt(get(counts[l]))), ...ratios.map((r) => r.toFixed(2)),
      aims.cell(entries)];
  });
  return markdown(header, lines);
}

// Times of each layer beside the functions' (the same process kind: own, or shared), with their
// ratios; aims on the pinned ones.
function layerTimeTable(values, functions, layers, { judged, shared }, aims) {
  const header = ['figure', functions, ...layers, ...layers.map((l) => `${l} ÷ functions`), 'aim'];
  const lines = Object.entries(values).map(([name, byLabel]) => {
    const ratios = layers.map((l) => ratioOf(byLabel[l], byLabel[functions]));
    const entries = [];
    if (judged) {
      layers.forEach((l, i) => {
        const bound = timeAim(l, name, shared);
        if (!bound) return;
        const [value, atMost] = bound;
        entries.push({ who: l, what: `${name}, pinned, ÷ functions`, aim: aim(ratios[i].median, value, { atMost, label: `${value}×` }),
          shown: ratios[i].median.toFixed(2) });
      });
    }
    return [name, figureCell(byLabel[functions]), ...layers.map((l) => figureCell(byLabel[l])), ...ratios.map((r) => r.cell),
      aims.cell(entries)];
  });
  return markdown(header, lines);
}

// Many ports: `counts` pairs at once for each of the layers, in interleaved rounds; CPU time of
// the process per round trip. Returns the table.
function manyPorts({ file, pairs, counts, trips, rounds, log }, aims) {
  const program = path.join(__dirname, 'many_ports.js');
  const kinds = [['functions', 'functions'], ['Port readExactly', 'port-exactly']];
  const cpu = {};
  for (let round = 0; round < rounds; round++) {
    for (const [k, [label, name]] of kinds.entries()) {
      for (const count of round % 2 ? [...counts].reverse() : counts) {
        const links = pairs.slice(0, count).flatMap((pair) => pair.links);
        const r = spawnSync(process.execPath, [program, name, file, String(trips), ...links], { encoding: 'utf8', timeout: 10 * 60 * 1000 });
        if (r.status !== 0) throw new Error(`many_ports.js ${name} ${count} ended with ${r.error || r.signal || r.status}\n${r.stderr}`);
        const result = JSON.parse(r.stdout.trim().split('\n').pop());
        ((cpu[label] ??= {})[count] ??= []).push((result.cpuSeconds / result.trips) * 1e6);
        if (k === kinds.length - 1 && count === counts[counts.length - 1]) log(`many ports, round ${round + 1} of ${rounds} done`);
      }
    }
  }
  const header = ['CPU time per round trip (µs)', ...counts.map((n) => `${n} pair${n === 1 ? '' : 's'}`),
    `${counts[counts.length - 1]} ÷ ${counts[0]}`, 'aim'];
  const lines = kinds.map(([label]) => {
    const first = summary(cpu[label][counts[0]]).median;
    const last = summary(cpu[label][counts[counts.length - 1]]).median;
    const ratio = last / first;
    return [label, ...counts.map((n) => withSpread(summary(cpu[label][n]))), ratio.toFixed(2),
      aims.cell([{ who: label, what: `CPU time per round trip, ${counts[counts.length - 1]} ÷ ${counts[0]} pairs`,
        aim: aim(ratio, 1.25, { atMost: true, label: '1.25' }), shown: ratio.toFixed(2) }])];
  });
  const port = counts.map((n) => summary(cpu['Port readExactly'][n]).median / summary(cpu.functions[n]).median);
  return `${markdown(header, lines)}\n\nPort ÷ functions, CPU time per round trip: ${counts.map((n, i) => `${n} pairs ${port[i].toFixed(2)}`).join(', ')}`;
}

module.exports = { layerCountTable, layerTimeTable, manyPorts };
