'use strict';
// Where `corvane serve` listens, and whom it lets in. A port alone listens on the loopback
// addresses only: a host has to be named to expose the device to other machines, and then
// --allow can narrow who may connect.

const net = require('node:net');
const { argumentError } = require('../../errors');

// Both loopback addresses, so that localhost works whichever family it resolves to.
const LOOPBACK = ['127.0.0.1', '::1'];

// Parses "[host:]port" of --listen: { host (undefined: the loopback addresses), port }; null if
// wrong.
function parseListen(text) {
  const match = /^(?:(\[[^\]]+\]|[^:[\]]+):)?(\d{1,5})$/.exec(text);
  if (!match || Number(match[2]) > 65535) return null;
  const host = match[1] && match[1].startsWith('[') ? match[1].slice(1, -1) : match[1];
  return { host, port: Number(match[2]) };
}

// Parses "ADDRESS[/BITS],..." of --allow into a list that check(address, family) answers; an
// IPv4 rule also matches an IPv4-mapped IPv6 peer (::ffff:a.b.c.d). Throws a TypeError naming
// the first wrong entry.
function parseAllow(text) {
  const list = new net.BlockList();
  for (const entry of text.split(',')) {
    const [address, bits, ...rest] = entry.trim().split('/');
    const family = net.isIP(address);
    const max = family === 6 ? 128 : 32;
    const prefix = bits === undefined ? max : Number(bits);
    if (family === 0 || rest.length > 0 || (bits !== undefined && !/^\d+$/.test(bits)) || !(prefix >= 0 && prefix <= max)) {
      throw argumentError('ERR_INVALID_ARG_VALUE', `--allow takes ADDRESS[/BITS],... (such as 192.0.2.0/24,::1), not '${entry}'`);
    }
    list.addSubnet(address, prefix, family === 6 ? 'ipv6' : 'ipv4');
  }
  return list;
}

const isLoopback = (address) => net.isIPv4(address) ? address.startsWith('127.') : address === '::1';

// Host and port as people write them: IPv6 in brackets.
const shown = ({ address, port }) => (address.includes(':') ? `[${address}]:${port}` : `${address}:${port}`);

// Listens with servers made by `create()` on `host` and `port`, or with no host on each loopback
// address (on the port the first one got, when `port` is 0). Resolves with the servers; rejects
// with the Error of the first address that cannot be had (EADDRINUSE, ...). A system without
// IPv6 listens on 127.0.0.1 alone.
async function listenAll(create, host, port) {
  if (host !== undefined) return [await listenOne(create(), host, port)];
  for (let attempt = 1; ; attempt++) {
    const first = await listenOne(create(), LOOPBACK[0], port);
    try {
      return [first, await listenOne(create(), LOOPBACK[1], first.address().port)];
    } catch (error) {
      if (error.code === 'EADDRNOTAVAIL' || error.code === 'EAFNOSUPPORT') return [first];
      await new Promise((resolve) => first.close(resolve));
      // A free port of 127.0.0.1 may be taken on ::1: another free one is tried.
      if (!(port === 0 && error.code === 'EADDRINUSE' && attempt < 5)) throw error;
    }
  }
}

function listenOne(server, host, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host, port }, () => {
      server.removeListener('error', reject);
      resolve(server);
    });
  });
}

module.exports = { parseListen, parseAllow, isLoopback, shown, listenAll };
