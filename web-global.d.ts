// Types of corvane/web/global: navigator.serial, and the Web Serial API's names as browser code
// writes them (let port: SerialPort; const options: SerialOptions), corvane/web's own types.
//
// They are interfaces, which merge with the classes of @types/w3c-web-serial where a program has
// those too (corvane's objects fit those types both ways), so that browser code type-checks with
// either or both. The globals Serial and SerialPort are there at run time as well; as values in
// TypeScript (`x instanceof SerialPort`), take them from corvane/web, whose classes they are.

import type * as web from './web';

declare global {
  interface Navigator {
    readonly serial: Serial;
  }
  var navigator: Navigator;
  interface Serial extends web.Serial {}
  interface SerialPort extends web.SerialPort {}
  interface SerialOptions extends web.SerialOptions {}
  interface SerialOutputSignals extends web.SerialOutputSignals {}
  interface SerialInputSignals extends web.SerialInputSignals {}
  interface SerialPortInfo extends web.SerialPortInfo {}
  interface SerialPortFilter extends web.SerialPortFilter {}
  interface SerialPortRequestOptions extends web.SerialPortRequestOptions {}
}

export {};
