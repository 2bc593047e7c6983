'use strict';
// The URLs of remote ports: rfc2217://host:port (RFC 2217, a serial port with its settings and
// lines) and tcp://host:port (raw TCP, bytes alone). IPv6 literals are in brackets.

const { argumentError } = require('../../errors');

const SCHEMES = Object.freeze({ 'rfc2217:': 'rfc2217', 'tcp:': 'tcp' });
const FORM = 'rfc2217://host:port or tcp://host:port';

// A path that looks like a URL (scheme://...) names a remote port; any other is a local device.
const isUrl = (path) => typeof path === 'string' && /^[a-z][a-z0-9+.-]*:\/\//i.test(path);

// { kind, host, port } of a remote port's URL. Throws a TypeError for another scheme, or a URL
// without host or port, or with more than them (a user, a path, a query).
function parseRemoteUrl(text) {
  const wrong = (why) => argumentError('ERR_INVALID_ARG_VALUE', `${JSON.stringify(text)} is no remote port (${why}): give ${FORM}`);
  // An IPv6 zone (RFC 6874: [fe80::1%25eth0]) is taken out for the URL parser, which knows none.
  const zoned = typeof text === 'string' ? /^([^/]*\/\/[^/?#]*\[[^\]%]*)%25([^\]]+)(\].*)$/.exec(text) : null;
  let url;
  let zone = '';
  try {
    url = new URL(zoned ? zoned[1] + zoned[3] : text);
    if (zoned) zone = decodeURIComponent(zoned[2]);
  } catch {
    throw wrong('not a URL with a host');
  }
  if (zoned && (!/^[\w.~-]+$/.test(zone) || !url.hostname.startsWith('['))) throw wrong('not a URL with a host');
  const kind = SCHEMES[url.protocol.toLowerCase()];
  if (!kind) throw wrong(`the scheme ${url.protocol.slice(0, -1)} is not one of rfc2217, tcp`);
  if (url.hostname === '') throw wrong('no host');
  if (url.port === '' || url.port === '0') throw wrong('no port');
  if (url.username || url.password || (url.pathname !== '' && url.pathname !== '/') || url.search || url.hash) {
    throw wrong('only a host and a port may follow the scheme');
  }
  const host = url.hostname.startsWith('[') ? url.hostname.slice(1, -1) + (zone && `%${zone}`) : url.hostname;
  return { kind, host, port: Number(url.port) };
}

module.exports = { isUrl, parseRemoteUrl };
