'use strict';
// `corvane serve` in a process of its own, on the module at BINARY (argv 2), with the rest of argv
// as its arguments: for a test that preloads the ioctl double into it. SIGTERM stops it.
const { main } = require('../../../bin/corvane.js');

const [binary, ...args] = process.argv.slice(2);
main(args, { stdin: process.stdin, stdout: process.stdout, stderr: process.stderr, signals: process, load: () => require(binary) })
  .then((status) => process.exit(status));
