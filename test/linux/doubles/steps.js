'use strict';
// Run with the ioctl double preloaded: opens the port, takes the steps given as JSON in argv[3]
// and prints the outcome of each, as JSON, on standard output.
//   ["get"], ["set", {...}], ["update", {...}], ["drain-then-close"], ["close"]
const [binaryPath, path, stepsJson] = process.argv.slice(2);
const corvane = require(binaryPath);
const steps = JSON.parse(stepsJson);
const show = (args) => args.map((arg) => (arg instanceof Error ? arg.message : arg === undefined ? '<undefined>' : arg));
const call = (fn) => new Promise((resolve) => fn((...args) => resolve(show(args))));

(async () => {
  const [openStep, ...rest] = steps;
  const opened = await call((cb) => corvane.open(path, openStep[1], cb));
  const outcomes = [opened];
  const fd = opened[1];
  for (const [name, argument] of rest) {
    if (name === 'get') outcomes.push(await call((cb) => corvane.get(fd, cb)));
    if (name === 'set') outcomes.push(await call((cb) => corvane.set(fd, argument, cb)));
    if (name === 'update') outcomes.push(await call((cb) => corvane.update(fd, argument, cb)));
    if (name === 'close') outcomes.push(await call((cb) => corvane.close(fd, cb)));
    if (name === 'drain-then-close') {
      let drained = null;
      const draining = call((cb) => corvane.drain(fd, cb)).then((args) => { drained = args; return args; });
      // The double holds the output forever: the drain must still wait after other requests.
      await call((cb) => corvane.getBaudRate(fd, cb));
      await new Promise((resolve) => setTimeout(resolve, 50));
      outcomes.push(drained === null ? 'waiting' : drained);
      const closed = call((cb) => corvane.close(fd, cb));
      outcomes.push(await draining, await closed);
    }
  }
  process.stdout.write(JSON.stringify(outcomes));
})();
