'use strict';
// waitFor(pathOrFilter, { signal, timeout }): resolves with a port once it is present, at once if
// it already is. By path: the port that `list` shows with that path; on Linux also any other path
// that leads to a file (a by-id link, a pseudo-terminal's link), which resolves with { path } and
// the other keys undefined. By filter: the first port of `list` whose keys equal those of the
// filter (vendorId and productId compared without regard to case).
//
// It checks again at each device event (device-events.js) of the ports and, on Linux, of the
// path's folder, through inotify; where the system gives no events it checks every second. While
// it waits it keeps the process alive, as a timer would.
const { checkWaitOptions, signalError, watchWait } = require('./abort');
const { argumentError } = require('./errors');
const { settle } = require('./settle');
const { isFile, resolvedPath } = require('./path-presence');
const { PORT_KEYS: KEYS } = require('./port-keys');

const POLL_MS = 1000;
const HEX_KEYS = new Set(['vendorId', 'productId']);
const WHAT = 'waitFor';

// The filter as { key: value }; throws a TypeError for anything else.
function checkTarget(target) {
  if (typeof target === 'string') {
    if (target === '') throw argumentError('ERR_INVALID_ARG_VALUE', 'The path of waitFor must not be empty');
    return { path: target };
  }
  if (target === null || typeof target !== 'object' || Array.isArray(target)) {
    throw argumentError('ERR_INVALID_ARG_TYPE', 'The first argument of waitFor must be a path or a filter object of list()\'s keys');
  }
  const filter = {};
  for (const [key, value] of Object.entries(target)) {
    if (!KEYS.includes(key)) throw argumentError('ERR_INVALID_ARG_VALUE', `Unknown key "${key}" of a waitFor filter: the keys are ${KEYS.join(', ')}`);
    if (value === undefined) continue;
    if (typeof value !== 'string') throw argumentError('ERR_INVALID_ARG_TYPE', `"${key}" of a waitFor filter must be a string, not ${typeof value}`);
    filter[key] = value;
  }
  if (Object.keys(filter).length === 0) throw argumentError('ERR_INVALID_ARG_VALUE', 'A waitFor filter needs at least one key');
  return filter;
}

const same = (key, a, b) => (HEX_KEYS.has(key) ? a?.toUpperCase() === b.toUpperCase() : a === b);
const matches = (port, filter) => Object.entries(filter).every(([key, value]) => same(key, port[key], value));

// A port object for a path that `list` does not show.
const pathOnly = (path) => Object.fromEntries(KEYS.map((key) => [key, key === 'path' ? path : undefined]));

// The port for the target now, or undefined.
async function find(list, filter, byPath) {
  const ports = await settle((cb) => list(cb));
  const listed = ports.find((port) => matches(port, filter));
  if (listed || !byPath || !isFile(filter.path)) return listed;
  return (await resolvedPath(filter.path)) === null ? undefined : pathOnly(filter.path);
}

function waitFor(list, events, target, options) {
  let filter;
  let waitOptions;
  try {
    filter = checkTarget(target);
    waitOptions = checkWaitOptions(WHAT, options);
  } catch (error) {
    return Promise.reject(error);
  }
  if (waitOptions.signal?.aborted) return Promise.reject(signalError(WHAT, waitOptions.signal));
  const byPath = typeof target === 'string';

  return new Promise((resolve, reject) => {
    let ended = false;
    let checking = false;
    let again = false;
    let timer = null;
    const unsubscribes = [];
    const end = (settleWith) => {
      if (ended) return;
      ended = true;
      clearTimeout(timer);
      wait.stop();
      for (const unsubscribe of unsubscribes) unsubscribe();
      settleWith();
    };
    const poll = () => {
      clearTimeout(timer);
      timer = setTimeout(check, POLL_MS);
    };
    // The source has failed: its subscriptions are gone, and the checks poll from here on.
    const subscriber = {
      changed: () => check(),
      fallBack: () => {
        unsubscribes.length = 0;
        poll();
      },
    };
    const check = () => {
      if (ended) return;
      if (checking) {
        again = true;
        return;
      }
      checking = true;
      find(list, filter, byPath).then((port) => {
        checking = false;
        if (port) end(() => resolve(port));
        else if (again) {
          again = false;
          check();
        } else if (unsubscribes.length === 0) poll();
      }, (error) => end(() => reject(error)));
    };
    const wait = watchWait(WHAT, waitOptions, (error) => end(() => reject(error)));

    // Subscribed before the first check, so that no change between the two is missed.
    const onPorts = events?.onPorts(subscriber, true);
    if (onPorts) unsubscribes.push(onPorts);
    const onPath = onPorts && byPath && isFile(filter.path) ? events.onPath(filter.path, subscriber, true) : null;
    if (onPath) unsubscribes.push(onPath);
    // A file whose folder cannot be watched is polled for.
    if (onPorts && byPath && isFile(filter.path) && !onPath) {
      for (const unsubscribe of unsubscribes.splice(0)) unsubscribe();
    }
    check();
  });
}

module.exports = { waitFor };
