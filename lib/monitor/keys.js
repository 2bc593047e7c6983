'use strict';
// The keys of `corvane monitor` on a terminal, as actions for the session (session.js): keys go to
// the port as typed, except Enter (sent as --eol says), Ctrl-] (quit) and the menu key Ctrl-T,
// whose next key is a command. Pure: the session does what the actions say.
//
// Actions, in the order of the keys:
//   { send: Buffer }     bytes for the port (the keys before a command, joined)
//   { quit: true }       Ctrl-]: the rest of the chunk is not sent
//   { command: key }     a menu key: 'p', 'd', 'r', 'b', 'h', '?'
//   { prompt: true }     's': the baud rate is typed next, ended by Enter
//   { echo: text }       what the prompt shows of the digits typed (on standard error)
//   { baud: n }          the rate typed, on Enter
//   { cancel: true }     the prompt was left without a rate
//   { unknown: key }     a key after Ctrl-T that is no command

const CTRL_T = 0x14;
const CTRL_RIGHT_BRACKET = 0x1d;
const ENTER = 0x0d;
const BACKSPACE = [0x7f, 0x08];

const EOL = { cr: '\r', lf: '\n', crlf: '\r\n' };

// The menu, as `corvane monitor --help` and Ctrl-T ? show it.
const MENU = [
  ['p', 'pulse DTR low for 100 ms (resets many boards), then raise it'],
  ['d', 'toggle DTR'],
  ['r', 'toggle RTS'],
  ['b', 'send a break (250 ms)'],
  ['s', 'change the baud rate (type it, then Enter)'],
  ['h', 'switch the hex view on or off'],
  ['?', 'list these keys'],
  ['Ctrl-T', 'send Ctrl-T (0x14) itself'],
];
const COMMANDS = new Set(['p', 'd', 'r', 'b', 'h', '?']);

const menuText = (indent) => MENU.map(([key, what]) => `${indent}${key.padEnd(8)}${what}`).join('\n');

class KeyReader {
  constructor({ eol = 'cr' } = {}) {
    this.enter = Buffer.from(EOL[eol]);
    // 'keys', 'menu' (after Ctrl-T) or 'baud' (typing a rate).
    this.mode = 'keys';
    this.digits = '';
  }

  read(chunk) {
    const actions = [];
    let pending = [];
    const flush = () => {
      if (pending.length > 0) actions.push({ send: Buffer.concat(pending) });
      pending = [];
    };
    for (let at = 0; at < chunk.length; at++) {
      const key = chunk[at];
      if (key === CTRL_RIGHT_BRACKET) {
        flush();
        actions.push({ quit: true });
        return actions;
      }
      if (this.mode === 'menu') {
        this.mode = 'keys';
        const name = String.fromCharCode(key);
        if (key === CTRL_T) pending.push(Buffer.from([CTRL_T]));
        else if (name === 's') {
          flush();
          this.mode = 'baud';
          this.digits = '';
          actions.push({ prompt: true });
        } else {
          flush();
          actions.push(COMMANDS.has(name) ? { command: name } : { unknown: name });
        }
      } else if (this.mode === 'baud') {
        actions.push(...this.typeRate(key));
      } else if (key === CTRL_T) {
        this.mode = 'menu';
      } else {
        pending.push(key === ENTER ? this.enter : chunk.subarray(at, at + 1));
      }
    }
    flush();
    return actions;
  }

  // A key while the rate is typed: digits, Backspace, Enter; any other key leaves the prompt.
  typeRate(key) {
    if (key >= 0x30 && key <= 0x39 && this.digits.length < 10) {
      this.digits += String.fromCharCode(key);
      return [{ echo: String.fromCharCode(key) }];
    }
    if (BACKSPACE.includes(key)) {
      if (this.digits.length === 0) return [];
      this.digits = this.digits.slice(0, -1);
      return [{ echo: '\b \b' }];
    }
    this.mode = 'keys';
    if (key === ENTER && this.digits.length > 0) return [{ baud: Number(this.digits) }];
    return [{ cancel: true }];
  }
}

module.exports = { EOL, KeyReader, MENU, menuText };
