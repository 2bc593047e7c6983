'use strict';
// A connect or disconnect event as each runtime dispatches it: at the port, then bubbling to
// serial with the port as target, unless a listener of the port stops it. Bun and Deno differ
// from Node.js in what they let a dispatch see: Deno refuses an event whose phase is not NONE at
// its start, and both clear a stop once the dispatch at the port has ended.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { fireConnectionEvent } = require('../../lib/web/events');

const STOPS = [
  ['nothing', () => {}, true],
  ['stopPropagation()', (event) => event.stopPropagation(), false],
  ['stopImmediatePropagation()', (event) => event.stopImmediatePropagation(), false],
  ['cancelBubble = true', (event) => { event.cancelBubble = true; }, false],
];

test('connection events reach the port and then serial, in their phases, unless the port stops them', () => {
  for (const [name, stop, reachesSerial] of STOPS) {
    const port = new EventTarget();
    const serial = new EventTarget();
    const seen = [];
    const record = (where) => (event) => seen.push([where, event.eventPhase, event.target === port, event.currentTarget === (where === 'port' ? port : serial)]);
    port.addEventListener('connect', record('port'));
    port.addEventListener('connect', stop);
    serial.addEventListener('connect', record('serial'));
    fireConnectionEvent('connect', port, serial);
    const expected = [['port', Event.AT_TARGET, true, true]];
    if (reachesSerial) expected.push(['serial', Event.BUBBLING_PHASE, true, true]);
    assert.deepEqual(seen, expected, name);
  }
});

test('a connection event is NONE outside its dispatch and can be dispatched again by its runtime', () => {
  const port = new EventTarget();
  const serial = new EventTarget();
  let kept;
  serial.addEventListener('disconnect', (event) => { kept = event; });
  fireConnectionEvent('disconnect', port, serial);
  assert.deepEqual([kept.eventPhase, kept.composedPath()], [Event.NONE, []]);
  const again = [];
  const other = new EventTarget();
  other.addEventListener('disconnect', (event) => again.push(event.eventPhase));
  other.dispatchEvent(kept);
  assert.deepEqual(again, [Event.AT_TARGET]);
});
