'use strict';
// A Port on the remote port at URL (argv 3) in a process of its own, on the module at BINARY
// (argv 2): prints "open" once it is open, then takes lines on standard input: "read N" reads N
// bytes and prints them, "memory" prints { rss, peak } (MiB) as JSON, "close" closes it and ends
// the process.
const readline = require('node:readline');
const { createApi } = require('../../../lib/api');
const { memory } = require('./proc');

const [binary, url] = process.argv.slice(2);
(async () => {
  const port = await createApi(require(binary)).Port.open(url);
  port.on('error', () => {});
  console.log('open');
  for await (const line of readline.createInterface({ input: process.stdin })) {
    if (line.startsWith('read ')) console.log((await port.readExactly(Number(line.slice(5)))).toString());
    if (line === 'memory') console.log(JSON.stringify(memory(process.pid)));
    if (line === 'close') {
      await port.close();
      process.stdin.destroy();
      return;
    }
  }
})().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
