// corvane/web against the types that browser code is written against (@types/w3c-web-serial,
// with the DOM's streams and events): each object and dictionary fits the other's type both ways,
// so code typed for navigator.serial takes corvane's objects, and the other way round.
import * as web from 'corvane/web';

const theirSerial: Serial = web.serial;
const ourSerial: web.Serial = theirSerial;

async function bothWays(theirs: SerialPort, ours: web.SerialPort) {
  const asTheirs: SerialPort = ours;
  const asOurs: web.SerialPort = theirs;
  const options: SerialOptions = { baudRate: 9600 } satisfies web.SerialOptions;
  const ourOptions: web.SerialOptions = options;
  const info: SerialPortInfo = ours.getInfo();
  const ourInfo: web.SerialPortInfo = theirs.getInfo();
  const signals: SerialInputSignals = await ours.getSignals();
  const ourSignals: web.SerialInputSignals = await theirs.getSignals();
  const output: web.SerialOutputSignals = { break: true } satisfies SerialOutputSignals;
  const request: SerialPortRequestOptions = { filters: [{ usbVendorId: 1 }] } satisfies web.SerialPortRequestOptions;
  const ports: SerialPort[] = await ourSerial.getPorts();
  const readable: ReadableStream<Uint8Array> | null = ours.readable;
  const writable: WritableStream<Uint8Array> | null = ours.writable;
  return [asTheirs, asOurs, ourOptions, info, ourInfo, signals, ourSignals, output, request, ports, readable, writable];
}

export { bothWays };
