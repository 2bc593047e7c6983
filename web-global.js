'use strict';
// `import 'corvane/web/global'`: navigator.serial, Serial and SerialPort as a browser has them, so
// that code written for the browser's Web Serial API runs as it is (lib/web/global.js).

const web = require('./web.js');

require('./lib/web/global.js').installGlobals(globalThis, web);
