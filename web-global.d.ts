// Types of corvane/web/global: navigator.serial, and Serial and SerialPort as globals.

import type { Serial as WebSerial, SerialPort as WebSerialPort } from './web';

declare global {
  interface Navigator {
    readonly serial: WebSerial;
  }
  var navigator: Navigator;
  var Serial: typeof WebSerial;
  var SerialPort: typeof WebSerialPort;
}

export {};
