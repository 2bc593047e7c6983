'use strict';
// Telnet as RFC 2217 uses it: the byte stream split into data and commands (RFC 854), option
// negotiation by the Q method of RFC 1143 (RFC 855), and the escaping of 0xFF in data and in
// subnegotiation parameters. Both ends of corvane (the rfc2217:// client and `corvane serve`)
// run over these.

const IAC = 255;
const DONT = 254;
const DO = 253;
const WONT = 252;
const WILL = 251;
const SB = 250;
const SE = 240;

const OPTION = Object.freeze({ BINARY: 0, ECHO: 1, SGA: 3, COM_PORT: 44 });

// A subnegotiation longer than this is no RFC 2217 command: the rest of it is dropped, so that a
// peer cannot make it grow without limit.
const MAX_SUBNEGOTIATION = 1024;

// The bytes with each 0xFF doubled. Data without one is returned as it is, not copied.
function escapeIac(bytes) {
  let at = bytes.indexOf(IAC);
  if (at < 0) return bytes;
  const parts = [];
  let start = 0;
  while (at >= 0) {
    parts.push(bytes.subarray(start, at + 1));
    start = at;
    at = bytes.indexOf(IAC, at + 1);
  }
  parts.push(bytes.subarray(start));
  return Buffer.concat(parts);
}

const command = (verb, option) => Buffer.from([IAC, verb, option]);

// IAC SB option <parameters, 0xFF doubled> IAC SE.
function subnegotiation(option, parameters) {
  return Buffer.concat([Buffer.from([IAC, SB, option]), escapeIac(Buffer.from(parameters)), Buffer.from([IAC, SE])]);
}

const DATA = 0;
const AFTER_IAC = 1;
const AFTER_VERB = 2;
const SB_OPTION = 3;
const SB_DATA = 4;
const SB_AFTER_IAC = 5;

// Splits what arrives into data and commands, across chunks: a command may end in the next
// chunk. Calls onData(bytes) with runs of data (views of the chunk, not copies),
// onNegotiation(verb, option) for WILL, WONT, DO and DONT, and onSubnegotiation(option,
// parameters) with the 0xFF doubling undone. Other commands (GA, NOP, ...) carry nothing here and
// are dropped. onSubnegotiation may return false to stop the decoding right after it (a reader
// that takes no more for now): decode returns how many bytes of the chunk it took.
class TelnetDecoder {
  constructor({ onData, onNegotiation, onSubnegotiation }) {
    this._onData = onData;
    this._onNegotiation = onNegotiation;
    this._onSubnegotiation = onSubnegotiation;
    this._state = DATA;
    this._verb = 0;
    this._option = 0;
    this._parameters = [];
  }

  decode(chunk) {
    let at = 0;
    while (at < chunk.length) {
      if (this._state === DATA) {
        const iac = chunk.indexOf(IAC, at);
        const end = iac < 0 ? chunk.length : iac;
        if (end > at) this._onData(chunk.subarray(at, end));
        if (iac < 0) return chunk.length;
        this._state = AFTER_IAC;
        at = iac + 1;
        continue;
      }
      const goOn = this._step(chunk[at]);
      at += 1;
      if (goOn === false) return at;
    }
    return chunk.length;
  }

  _step(byte) {
    switch (this._state) {
      case AFTER_IAC:
        this._afterIac(byte);
        break;
      case AFTER_VERB:
        this._state = DATA;
        this._onNegotiation(this._verb, byte);
        break;
      case SB_OPTION:
        this._option = byte;
        this._parameters = [];
        this._state = SB_DATA;
        break;
      case SB_DATA:
        if (byte === IAC) this._state = SB_AFTER_IAC;
        else if (this._parameters.length < MAX_SUBNEGOTIATION) this._parameters.push(byte);
        break;
      case SB_AFTER_IAC:
        if (byte === IAC) {
          if (this._parameters.length < MAX_SUBNEGOTIATION) this._parameters.push(IAC);
          this._state = SB_DATA;
          break;
        }
        // IAC SE ends it; any other command ends it too, and is then taken as that command.
        this._state = DATA;
        if (byte !== SE) {
          this._onSubnegotiation(this._option, Buffer.from(this._parameters));
          this._afterIac(byte);
          break;
        }
        return this._onSubnegotiation(this._option, Buffer.from(this._parameters));
      default:
        throw new Error(`Telnet decoder in state ${this._state}`);
    }
  }

  _afterIac(byte) {
    if (byte === IAC) {
      this._state = DATA;
      this._onData(Buffer.from([IAC]));
    } else if (byte >= WILL) {
      this._verb = byte;
      this._state = AFTER_VERB;
    } else if (byte === SB) {
      this._state = SB_OPTION;
    } else {
      this._state = DATA;
    }
  }
}

// The state of one option on one side, by RFC 1143.
const NO = 'no';
const YES = 'yes';
const WANT_NO = 'wantno';
const WANT_YES = 'wantyes';

// The options of both sides of a connection: `us` are those this end performs (WILL/WONT, asked
// for by the peer's DO/DONT), `him` those the peer performs (DO/DONT from here, WILL/WONT from
// there). Options outside `accept` are refused whichever side proposes them, so nothing unknown
// is ever turned on, and no answer is sent to a request that changes nothing, so that two ends
// never loop. An option is refused once: a peer that proposes it again in the same state gets no
// second answer, so that a peer repeating a proposal cannot make this end send without end.
// onChange(side, option, enabled) reports each change, and the refusal of an option this end
// asked for (enabled false).
class TelnetOptions {
  constructor(send, { us = [], him = [] }, onChange = () => {}) {
    this._send = send;
    this._accept = { us: new Set(us), him: new Set(him) };
    this._state = { us: new Map(), him: new Map() };
    this._refusedOnce = { us: new Set(), him: new Set() };
    this._onChange = onChange;
  }

  enabled(side, option) {
    return this._state[side].get(option) === YES;
  }

  // Asks for an option to be turned on: WILL for one of ours, DO for one of the peer's.
  ask(side, option) {
    const state = this._state[side].get(option) ?? NO;
    if (state !== NO) return;
    this._state[side].set(option, WANT_YES);
    this._send(command(side === 'us' ? WILL : DO, option));
  }

  receive(verb, option) {
    if (verb === WILL) this._proposed('him', option, DO, DONT);
    else if (verb === DO) this._proposed('us', option, WILL, WONT);
    else if (verb === WONT) this._refused('him', option, DONT);
    else if (verb === DONT) this._refused('us', option, WONT);
  }

  // The peer turns the option on (WILL for his, DO for ours), or agrees to our asking.
  _proposed(side, option, agree, refuse) {
    const states = this._state[side];
    const state = states.get(option) ?? NO;
    if (state === YES) return;
    if (state === WANT_YES) {
      states.set(option, YES);
      this._onChange(side, option, true);
    } else if (state === WANT_NO) {
      // Our refusal was answered by an agreement, which RFC 1143 counts as the refusal's answer.
      states.set(option, NO);
    } else if (this._accept[side].has(option)) {
      states.set(option, YES);
      this._send(command(agree, option));
      this._onChange(side, option, true);
    } else if (!this._refusedOnce[side].has(option)) {
      this._refusedOnce[side].add(option);
      this._send(command(refuse, option));
    }
  }

  // The peer turns the option off (WONT for his, DONT for ours), or refuses our asking.
  _refused(side, option, acknowledge) {
    const states = this._state[side];
    const state = states.get(option) ?? NO;
    if (state === NO) return;
    states.set(option, NO);
    if (state === YES) this._send(command(acknowledge, option));
    this._onChange(side, option, false);
  }
}

module.exports = {
  IAC, DONT, DO, WONT, WILL, SB, SE, OPTION,
  escapeIac, subnegotiation, command, TelnetDecoder, TelnetOptions,
};
