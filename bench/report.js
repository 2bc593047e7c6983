'use strict';
// The tables of the transfer benchmarks: markdown, so that they go into the README as printed;
// each figure beside its spread, each ratio beside the aim it is held to. An aim missed is named
// again at the end: the benchmark reports, it does not fail.
const { summary, ratios, fmt, withSpread } = require('./stats');

function markdown(header, rows) {
  return [`| ${header.join(' | ')} |`, `|${header.map(() => '---').join('|')}|`,
    ...rows.map((row) => `| ${row.join(' | ')} |`)].join('\n');
}

// An aim: the figure (a ratio or a count) against a bound; `atMost` for figures where less is
// better. { text, met }.
function aim(value, bound, { atMost, strictly = false, label = fmt(bound) }) {
  const met = atMost ? (strictly ? value < bound : value <= bound) : (strictly ? value > bound : value >= bound);
  return { text: `${atMost ? (strictly ? '<' : '≤') : (strictly ? '>' : '≥')} ${label}`, met, value };
}

class Aims {
  constructor() {
    this.missed = [];
  }

  // The aim cell of a row: "corvane ≤ 1.15× C met; ≤ pyserial MISSED". Each entry is
  // { who, what, aim } with `what` naming the figure in the closing list.
  cell(entries) {
    if (entries.length === 0) return '—';
    return entries.map(({ who, what, aim: a, shown = fmt(a.value) }) => {
      if (!a.met) this.missed.push(`${who}: ${what} ${shown}, aim ${a.text}`);
      return `${who} ${a.text}: ${a.met ? 'met' : '**MISSED**'}`;
    }).join('; ');
  }

  closing() {
    return this.missed.length
      ? `aims missed (${this.missed.length}):\n${this.missed.map((m) => `- ${m}`).join('\n')}`
      : 'all aims met';
  }
}

// The cell of a program's figure, "12.3 (11.9–12.8)", and of a ratio of two programs over the
// same rounds, with its summary for the aims.
const figureCell = (values) => withSpread(summary(values));
function ratioOf(values, baseline) {
  const s = summary(ratios(values, baseline));
  return { ...s, cell: withSpread(s, (x) => x.toFixed(2)) };
}

module.exports = { markdown, aim, Aims, figureCell, ratioOf };
