'use strict';
// The environment in which node runs a build made with AddressSanitizer and
// UndefinedBehaviorSanitizer: the sanitizer runtime preloaded (node itself is
// not built with it), and a failure that stops the process at once.
const { execFileSync } = require('node:child_process');

function sanitizerEnvironment() {
  const asan = execFileSync('gcc', ['-print-file-name=libasan.so'], { encoding: 'utf8' }).trim();
  return {
    LD_PRELOAD: asan,
    // Node.js itself is not built for leak checks; the sanitizers look at memory errors.
    ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=1',
    UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
  };
}

module.exports = { sanitizerEnvironment };
