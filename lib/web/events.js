'use strict';
// The connect and disconnect events of Serial and SerialPort: their event handler attributes, the
// events themselves, and who listens for them (the ports are watched only while someone does).

const { getEventListeners } = require('node:events');

const CONNECTION_EVENTS = ['connect', 'disconnect'];

// Who to tell when the connection listeners of a target may have changed.
const listenerWatchers = new WeakMap();

// Defines `addEventListener` and `removeEventListener` on the prototype, as EventTarget's, each
// then telling the target's watcher (set by watchListeners), and `onconnect` and `ondisconnect`
// as event handler attributes: setting a function adds one listener that calls the handler of the
// moment, setting anything else removes it.
function defineConnectionEvents(prototype) {
  const { addEventListener, removeEventListener } = EventTarget.prototype;
  const changed = (target) => listenerWatchers.get(target)?.();
  Object.defineProperties(prototype, {
    addEventListener: {
      value(type, listener, options) {
        addEventListener.call(this, type, listener, options);
        // A listener that an AbortSignal removes goes without a call here.
        const signal = options !== null && typeof options === 'object' ? options.signal : undefined;
        if (signal instanceof AbortSignal && !signal.aborted) signal.addEventListener('abort', () => changed(this), { once: true });
        changed(this);
      },
      writable: true,
      configurable: true,
    },
    removeEventListener: {
      value(type, listener, options) {
        removeEventListener.call(this, type, listener, options);
        changed(this);
      },
      writable: true,
      configurable: true,
    },
  });
  for (const type of CONNECTION_EVENTS) defineHandler(prototype, type);
}

const handlers = new WeakMap();

function defineHandler(prototype, type) {
  const slotOf = (target) => {
    if (!handlers.has(target)) handlers.set(target, {});
    const slots = handlers.get(target);
    if (!slots[type]) {
      slots[type] = { handler: null, listener: (event) => slots[type].handler?.call(target, event) };
    }
    return slots[type];
  };
  Object.defineProperty(prototype, `on${type}`, {
    get() {
      return slotOf(this).handler;
    },
    set(value) {
      const slot = slotOf(this);
      const handler = typeof value === 'function' ? value : null;
      if (handler && !slot.handler) this.addEventListener(type, slot.listener);
      if (!handler && slot.handler) this.removeEventListener(type, slot.listener);
      slot.handler = handler;
    },
    enumerable: true,
    configurable: true,
  });
}

// Calls onChange() whenever the connection listeners of target may have changed.
function watchListeners(target, onChange) {
  listenerWatchers.set(target, onChange);
}

function hasConnectionListeners(target) {
  return CONNECTION_EVENTS.some((type) => getEventListeners(target, type).length > 0);
}

// What the runtime itself gives an event.
const eventPhaseOf = Object.getOwnPropertyDescriptor(Event.prototype, 'eventPhase').get;
const cancelBubble = Object.getOwnPropertyDescriptor(Event.prototype, 'cancelBubble');
const { stopPropagation, stopImmediatePropagation } = Event.prototype;

// Fires `type` at the port and then at serial, as an event that bubbles from the port to its
// parent: serial's listeners see the port as target, and the bubbling phase. A listener of the
// port that stops propagation keeps it from serial. Returns once every listener has run.
// The phase is the runtime's own but for the dispatch at serial: Deno refuses to dispatch an event
// whose phase is not NONE when it begins, and reads the phase to choose the listeners it invokes.
// A stop is recorded as it is made: Bun and Deno clear it when the dispatch at the port ends, as
// the DOM has it.
function fireConnectionEvent(type, port, serial) {
  const event = new Event(type, { bubbles: true });
  let atParent = false;
  let stopped = false;
  let path = [];
  Object.defineProperties(event, {
    stopPropagation: {
      value() {
        stopped = true;
        stopPropagation.call(this);
      },
    },
    stopImmediatePropagation: {
      value() {
        stopped = true;
        stopImmediatePropagation.call(this);
      },
    },
    cancelBubble: {
      get() {
        return cancelBubble.get.call(this);
      },
      set(value) {
        if (value) stopped = true;
        cancelBubble.set.call(this, value);
      },
    },
    target: { get: () => port },
    srcElement: { get: () => port },
    eventPhase: {
      get() {
        const phase = eventPhaseOf.call(event);
        return atParent && phase === Event.AT_TARGET ? Event.BUBBLING_PHASE : phase;
      },
    },
    composedPath: { value: () => [...path] },
  });
  path = [port, serial];
  port.dispatchEvent(event);
  if (!stopped) {
    atParent = true;
    serial.dispatchEvent(event);
    atParent = false;
  }
  path = [];
}

module.exports = { defineConnectionEvents, watchListeners, hasConnectionListeners, fireConnectionEvent };
