'use strict';
// The statistics of the benchmarks: a figure is the median of its rounds, its spread the
// interquartile range of the rounds (the middle half of them), and a ratio between two programs
// the median of the ratios of the rounds, each taken within one round, under the same load.

function sorted(values) {
  return [...values].sort((x, y) => x - y);
}

// The q-quantile by linear interpolation between the closest ranks (q 0.5 is the median).
function quantile(values, q) {
  const s = sorted(values);
  if (s.length === 0) return NaN;
  const at = (s.length - 1) * q;
  const low = Math.floor(at);
  const high = Math.ceil(at);
  return s[low] + (s[high] - s[low]) * (at - low);
}

const median = (values) => quantile(values, 0.5);

// { median, q1, q3 } of the values.
function summary(values) {
  return { median: median(values), q1: quantile(values, 0.25), q3: quantile(values, 0.75) };
}

// The ratios of two programs' values, round by round.
function ratios(values, baseline) {
  return values.map((value, round) => value / baseline[round]);
}

// Three significant digits, at least: 123456, 1234, 12.3, 1.23, 0.123.
function fmt(value) {
  if (!Number.isFinite(value)) return String(value);
  const size = Math.abs(value);
  if (size >= 1000) return Math.round(value).toLocaleString('en-US');
  if (size >= 100) return value.toFixed(0);
  if (size >= 10) return value.toFixed(1);
  if (size >= 1) return value.toFixed(2);
  return value.toFixed(3);
}

// "12.3 (11.9–12.8)": the median and the interquartile range.
function withSpread({ median: m, q1, q3 }, format = fmt) {
  return `${format(m)} (${format(q1)}–${format(q3)})`;
}

module.exports = { quantile, median, summary, ratios, fmt, withSpread };
