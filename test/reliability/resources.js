'use strict';
// What of the module the host still tracks: the async resources that the
// module named "corvane:..." (its Batons and transfers) and the entries of
// process.getActiveResourcesInfo().
//
// Node lists only its own handle and request wrappers in
// getActiveResourcesInfo(), so the module's async work and its raw libuv
// handles never show there; the async hooks see every resource the module
// creates and every one it destroys, so a request that is never released
// shows as alive. destroy hooks run a little after the release, so
// settledAlive() waits a few turns of the loop first.
const asyncHooks = require('node:async_hooks');

function trackModuleResources() {
  const alive = new Map();  // asyncId -> type
  const hook = asyncHooks.createHook({
    init(id, type) {
      if (typeof type === 'string' && type.startsWith('corvane')) alive.set(id, type);
    },
    destroy(id) {
      alive.delete(id);
    },
  });
  hook.enable();
  const count = () => {
    const byType = {};
    for (const type of alive.values()) byType[type] = (byType[type] || 0) + 1;
    return byType;
  };
  return {
    async settledAlive() {
      for (let turn = 0; turn < 5; turn++) await new Promise((resolve) => setTimeout(resolve, 5));
      return count();
    },
    stop: () => hook.disable(),
  };
}

// The active resources that name the module (there should never be any).
function activeModuleResources() {
  return process.getActiveResourcesInfo().filter((name) => /corvane/i.test(name));
}

// Every Buffer handed to the module must be collectable once its callback has
// run: a reference the module kept would hold it for ever.
class HandOverTracker {
  constructor() {
    this.handedOver = 0;
    this.collected = 0;
    this.registry = new FinalizationRegistry(() => { this.collected += 1; });
  }

  handOver(buffer) {
    this.handedOver += 1;
    this.registry.register(buffer, null);
  }

  // How many are still alive after full collections (null without gc).
  async retained(gc) {
    if (!gc) return null;
    for (let round = 0; round < 5 && this.collected < this.handedOver; round++) {
      gc();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return this.handedOver - this.collected;
  }
}

module.exports = { trackModuleResources, activeModuleResources, HandOverTracker };
