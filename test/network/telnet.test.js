'use strict';
// The Telnet layer's pure rules as tables: the decoder across chunk boundaries, the doubling of
// 0xFF, and option negotiation between two ends that ask at the same time.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const {
  IAC, WILL, WONT, DO, SB, SE, OPTION, TelnetDecoder, TelnetOptions, escapeIac, subnegotiation,
} = require('../../lib/network/protocol/telnet');
const { comPortCommand, parseComPort } = require('../../lib/network/protocol/rfc2217');

const NOP = 241;
const GA = 249;

// What a decoder makes of the chunks: data joined into runs, and the commands, in order.
function decoded(chunks) {
  const events = [];
  const decoder = new TelnetDecoder({
    onData: (bytes) => {
      const last = events[events.length - 1];
      if (last && last[0] === 'data') last[1] = [...last[1], ...bytes];
      else events.push(['data', [...bytes]]);
    },
    onNegotiation: (verb, option) => events.push(['negotiation', verb, option]),
    onSubnegotiation: (option, parameters) => events.push(['sb', option, [...parameters]]),
  });
  for (const chunk of chunks) decoder.decode(Buffer.from(chunk));
  return events;
}

test('the decoder splits data from commands, across any chunk boundary', () => {
  const rows = [
    [[[1, 2, 3]], [['data', [1, 2, 3]]]],
    [[[1, IAC, IAC, 2]], [['data', [1, IAC, 2]]]],
    [[[1, IAC], [IAC, 2]], [['data', [1, IAC, 2]]]],
    [[[IAC, WILL], [OPTION.COM_PORT, 7]], [['negotiation', WILL, OPTION.COM_PORT], ['data', [7]]]],
    [[[5, IAC, NOP, 6, IAC, GA, 7]], [['data', [5, 6, 7]]]],
    [[[IAC, SB, 44, 1, 0, 0, IAC, IAC, 0, IAC, SE, 9]], [['sb', 44, [1, 0, 0, IAC, 0]], ['data', [9]]]],
    [[[IAC, SB], [44, 3], [IAC], [IAC, IAC], [SE]], [['sb', 44, [3, IAC]]]],
    // A command other than SE ends the subnegotiation and is taken as itself.
    [[[IAC, SB, 44, 5, 8, IAC, DO, 3, 1]], [['sb', 44, [5, 8]], ['negotiation', DO, 3], ['data', [1]]]],
  ];
  for (const [chunks, expected] of rows) {
    assert.deepEqual(decoded(chunks), expected, JSON.stringify(chunks));
    // Byte by byte, the same.
    assert.deepEqual(decoded(chunks.flat().map((byte) => [byte])), expected, `${JSON.stringify(chunks)} byte by byte`);
  }
});

test('a subnegotiation handler that returns false stops the decoding right after it; the rest decodes later as the same', () => {
  const chunk = Buffer.from([1, IAC, SB, 44, 3, IAC, SE, 2, IAC, SB, 44, 4, IAC, SE, 5]);
  const events = [];
  let stops = 1;
  const decoder = new TelnetDecoder({
    onData: (bytes) => events.push(['data', ...bytes]),
    onNegotiation: () => {},
    onSubnegotiation: (option, parameters) => {
      events.push(['sb', ...parameters]);
      return stops-- <= 0;
    },
  });
  const taken = decoder.decode(chunk);
  assert.equal(taken, 7);
  assert.deepEqual(events, [['data', 1], ['sb', 3]]);
  assert.equal(decoder.decode(chunk.subarray(taken)), 8);
  assert.deepEqual(events, [['data', 1], ['sb', 3], ['data', 2], ['sb', 4], ['data', 5]]);
});

test('0xFF is doubled in data and in subnegotiation parameters; data without one is not copied', () => {
  const plain = Buffer.from([1, 2, 3]);
  assert.equal(escapeIac(plain), plain);
  assert.deepEqual([...escapeIac(Buffer.from([IAC]))], [IAC, IAC]);
  assert.deepEqual([...escapeIac(Buffer.from([IAC, 0, IAC, IAC]))], [IAC, IAC, 0, IAC, IAC, IAC, IAC]);
  assert.deepEqual([...subnegotiation(44, [1, IAC])], [IAC, SB, 44, 1, IAC, IAC, IAC, SE]);
  // A rate with an 0xFF byte in it, there and back.
  const command = comPortCommand(1, 0x0001ff00);
  assert.deepEqual([...command], [IAC, SB, 44, 1, 0, 1, IAC, IAC, 0, IAC, SE]);
  const [[, , parameters]] = decoded([command]);
  assert.deepEqual(parseComPort(Buffer.from(parameters)), { code: 1, value: 0x0001ff00 });
});

// Two ends joined back to back; each delivers what the other sends, after the current step.
function joined(accepted) {
  const ends = [];
  const sent = [[], []];
  const changes = [[], []];
  for (const i of [0, 1]) {
    ends.push(new TelnetOptions((bytes) => sent[i].push([...bytes]), accepted[i],
      (side, option, enabled) => changes[i].push([side, option, enabled])));
  }
  const deliver = () => {
    for (let rounds = 0; rounds < 20 && (sent[0].length || sent[1].length); rounds++) {
      for (const i of [0, 1]) {
        for (const [, verb, option] of sent[i].splice(0)) ends[1 - i].receive(verb, option);
      }
    }
    assert.deepEqual(sent, [[], []], 'the negotiation ends');
  };
  return { ends, changes, deliver };
}

test('option negotiation: both ends asking at once agree without a loop; what is not accepted is refused', () => {
  const { ends, changes, deliver } = joined([
    { us: [OPTION.BINARY, OPTION.COM_PORT], him: [OPTION.BINARY] },
    { us: [OPTION.BINARY], him: [OPTION.BINARY, OPTION.COM_PORT] },
  ]);
  ends[0].ask('us', OPTION.BINARY);
  ends[0].ask('us', OPTION.COM_PORT);
  ends[0].ask('him', OPTION.BINARY);
  ends[1].ask('us', OPTION.BINARY);
  ends[1].ask('him', OPTION.BINARY);
  ends[1].ask('him', OPTION.COM_PORT);
  // Unknown to both: each refuses what the other proposes.
  ends[0].ask('us', OPTION.ECHO);
  ends[1].ask('him', OPTION.SGA);
  deliver();
  assert.deepEqual([ends[0].enabled('us', OPTION.BINARY), ends[0].enabled('him', OPTION.BINARY), ends[0].enabled('us', OPTION.COM_PORT)],
    [true, true, true]);
  assert.deepEqual([ends[1].enabled('him', OPTION.COM_PORT), ends[0].enabled('us', OPTION.ECHO), ends[1].enabled('him', OPTION.SGA)],
    [true, false, false]);
  assert.deepEqual(changes[0].filter(([, option]) => option === OPTION.ECHO), [['us', OPTION.ECHO, false]]);

  // Turning an option off is acknowledged once.
  ends[1].receive(WONT, OPTION.BINARY);
  assert.equal(ends[1].enabled('him', OPTION.BINARY), false);
  ends[1].receive(WONT, OPTION.BINARY);
  deliver();
  assert.equal(ends[0].enabled('us', OPTION.BINARY), false);
  assert.ok(!changes[1].some(([, option, enabled]) => option === OPTION.COM_PORT && !enabled));
});
