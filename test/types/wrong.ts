// Calls that the declarations must refuse. Each line marked "wrong:" must fail to type-check, and
// no other line may.
import * as corvane from 'corvane';
import * as serial from 'corvane/promises';
import { serial as webSerial, SerialPort } from 'corvane/web';
import { cobs, lengthPrefixed, lines, slip } from 'corvane/framing';

const buffer = new Uint8Array(8);
const done = (error: Error | null) => error;

corvane.open(3, {}, (error) => error); // wrong: the path is a string
corvane.open('COM3', { parity: 'evn' }, done); // wrong: no such parity
corvane.open('COM3', { stopBits: 3 }, done); // wrong: stop bits are 1, 1.5 or 2
corvane.open('COM3', { rtsMode: 'auto' }, done); // wrong: no such RTS mode
corvane.open('COM3', { baud: 9600 }, done); // wrong: the key is baudRate
corvane.open('COM3', {}, (error: Error | null, fd: number) => fd); // wrong: there is no fd after a failure
corvane.open('COM3', {}); // wrong: the callback is required
corvane.update(3, {}, done); // wrong: update needs baudRate
corvane.flush(3, { receive: true }, done); // wrong: the queues are input and output
corvane.write(3, 'AT\r', done); // wrong: write takes a buffer
const started: undefined = corvane.write(3, buffer, done); // wrong: write returns null
corvane.read(3, buffer, 0, 8, (error, bytesRead) => {
  const n: number = bytesRead; // wrong: without the error test the count may be undefined
  return [error, n];
});
corvane.list((error, ports) => ports.length); // wrong: without the error test there may be no list
corvane.flush(3, (error) => {
  const code: number | undefined = error?.code; // wrong: the code is a string
  return code;
});
corvane.sendBreak(3, 250); // wrong: the callback is required
corvane.waitLines(3); // wrong: the callback is required
corvane.get(3, (error, status) => {
  if (error) return;
  const never: false = status.lowLatency; // wrong: a Linux driver can report true
  return never;
});
corvane.open('/dev/ttyUSB0', { dtr: true }, done); // wrong: open's name for DTR is hupcl
corvane.list((error, ports) => {
  if (error) return;
  const serialNumber: string = ports[0].serialNumber; // wrong: the serial number may be unknown
  return serialNumber;
});

async function withPromises() {
  const fd: string = await serial.open('COM3', {}); // wrong: the fd is a number
  await serial.read(3, buffer, 0, 8, done); // wrong: no callback in the Promise API
  const nothing: number = await serial.close(3); // wrong: close resolves to undefined
  return [fd, nothing];
}

async function withPort() {
  await corvane.Port.open('COM3', { baud: 9600 }); // wrong: the key is baudRate
  await corvane.Port.open('COM3', { parity: 'bogus' }); // wrong: no such parity
  await corvane.Port.open('COM3', { timeout: 500 }); // wrong: a local port has no answer time-out
  await corvane.Port.open('/dev/ttyUSB0', { hupcl: true }); // wrong: the Port's name for DTR is dtr
  const port = await corvane.Port.open('COM3');
  const line: string = await port.readUntil('\n'); // wrong: readUntil resolves to a Buffer
  await port.readUntil('\n', { timeout: '200' }); // wrong: the timeout is a number
  await port.readExactly(4, { idle: 5 }); // wrong: idle is an option of read alone
  await port.sendBreak('250'); // wrong: the break's length is a number
  await port.set({ lowLatency: true }); // wrong: set has no lowLatency key
  await port.update({ dataBits: 9 }); // wrong: no such character size
  const path: string = port.fd; // wrong: the fd is a number or null
  port.isOpen = false; // wrong: isOpen is read-only
  const chunk: Promise<Buffer> = port.read(8); // wrong: without options read is the stream's own
  corvane.watch({ every: 100 }); // wrong: the option is interval
  corvane.watch({ persistent: 'no' }); // wrong: persistent is a boolean
  await corvane.waitFor({ usbVendorId: 0x0403 }); // wrong: the filter has list()'s keys
  await corvane.waitFor({ vendorId: 0x0403 }); // wrong: its values are texts, as list() gives them
  const gone: 'poll' = corvane.watch().source; // wrong: the source may be 'events'
  const a: corvane.Port = corvane.createPortPair(); // wrong: a pair is two Ports
  new corvane.Port(); // wrong: Ports come from Port.open and createPortPair
  return [line, path, chunk, a];
}

async function withWebSerial() {
  await webSerial.requestPort({ filters: [{ vendorId: 0x2341 }] }); // wrong: the key is usbVendorId
  const port = await webSerial.requestPort();
  await port.open({}); // wrong: baudRate is required
  await port.open({ baudRate: 9600, parity: 'mark' }); // wrong: Web Serial has no mark parity
  await port.setSignals({ dtr: true }); // wrong: the member is dataTerminalReady
  port.connected = false; // wrong: connected is read-only
  new SerialPort(); // wrong: ports come from serial
  const text: string | undefined = (await port.readable?.getReader().read())?.value; // wrong: chunks are bytes
  return text;
}

async function withCodesAndFrames(port: corvane.Port) {
  port.on('error', (error) => error.code === 'EBOGUS'); // wrong: corvane gives no such code
  corvane.drain(3, (error) => { if (error?.code === 'ENOENTT') throw error; }); // wrong: a misspelt code
  const frame: string = await port.readFrame(slip.decoder()); // wrong: SLIP frames are bytes
  const line: Buffer = await port.readFrame(lines.decoder()); // wrong: lines are text
  await port.readFrame(slip); // wrong: readFrame takes a decoder, not the codec
  await port.readFrame(slip.decoder(), { idle: 5 }); // wrong: idle is an option of read and idleGap
  lengthPrefixed.decoder({ bytes: 3 }); // wrong: the header is 1, 2 or 4 bytes
  cobs.decoder({ maxLen: 10 }); // wrong: the option is maxLength
  slip.encode(42); // wrong: a frame is bytes or text
  corvane.createPortPair({ pace: 'yes' }); // wrong: pace is a boolean
  return [frame, line];
}

export { started, withPromises, withPort, withWebSerial, withCodesAndFrames };
