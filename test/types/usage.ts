// How a TypeScript user calls corvane: this file must type-check under --strict.
import * as corvane from 'corvane';
import { list, open, read, write, close, type PortInfo, type OpenOptions } from 'corvane';
import * as serial from 'corvane/promises';
import { serial as webSerial, SerialPort, type SerialOptions } from 'corvane/web';
import 'corvane/web/global';
import { cobs, delimited, fixedLength, idleGap, lengthPrefixed, lines, regex, slip, type FrameError } from 'corvane/framing';

const options: OpenOptions = {
  baudRate: 115200, dataBits: 8, parity: 'even', stopBits: 1.5, rtscts: true, rtsMode: 'toggle',
  xon: false, xoff: false, xany: false, hupcl: true, lock: true,
};

list((error, ports) => {
  if (error) {
    const message: string = error.message;
    // Programs branch on the code; the system's number, the call and the path may be there.
    const code: string = error.code;
    const detail: [number | undefined, string | undefined, string | undefined] = [error.errno, error.syscall, error.path];
    return code === 'ENOENT' ? message : detail.join();
  }
  // After the error test, the result is known to be there.
  const first: PortInfo | undefined = ports[0];
  const path: string | undefined = first?.path;
  const vendor: string | undefined = first?.vendorId;
  return [path, vendor];
});

const opened: undefined = open('COM3', options, (error, fd) => {
  if (error) return;
  const port: number = fd;
  const buffer = new Uint8Array(64);
  const started: null = write(port, Uint8Array.from([0x41, 0x54, 0x0d]), (writeError) => {
    const e: Error | null = writeError;
    return e;
  });
  read(port, buffer, 0, buffer.length, (readError, bytesRead) => {
    if (readError) {
      const nothing: undefined = bytesRead;
      return nothing;
    }
    const count: number = bytesRead;
    close(port, (closeError) => closeError?.message);
    return count;
  });
  return started;
});

corvane.update(3, { baudRate: 9600 }, (error) => error);
corvane.set(3, { rts: true, dtr: false }, (error) => error);
corvane.set(3, {}, (error) => error);
corvane.get(3, (error, status) => {
  if (error) return;
  const lines: boolean[] = [status.cts, status.dsr, status.dcd, status.ri];
  const lowLatency: boolean = status.lowLatency;
  return [lines, lowLatency];
});
corvane.getBaudRate(3, (error, info) => (error ? 0 : info.baudRate));
corvane.flush(3, (error) => error);
corvane.flush(3, { input: true, output: false }, (error) => error);
corvane.drain(3, (error) => error);
corvane.sendBreak(3, 250, (error) => error?.code);
corvane.waitLines(3, (error, lines) => (error ? error.code : lines.cts && lines.ri));
corvane.getQueued(3, (error, queued) => (error ? 0 : queued.input + queued.output));
// A callback that declares fewer parameters than it is given is fine, and so is one written with
// an optional result.
corvane.open('COM4', {}, () => undefined);
corvane.open('COM4', {}, (error: Error | null, fd?: number) => (error ? -1 : fd));

async function withPromises(): Promise<number> {
  const ports: PortInfo[] = await serial.list();
  const fd: number = await serial.open(ports[0]?.path ?? 'COM3', { baudRate: 9600, dataBits: 8 });
  await serial.write(fd, new Uint8Array([1, 2, 3]));
  const n: number = await serial.read(fd, new Uint8Array(8), 0, 8);
  const rate: number = (await serial.getBaudRate(fd)).baudRate;
  const cts: boolean = (await serial.get(fd)).cts;
  const done: void = await serial.close(fd);
  await serial.update(fd, { baudRate: rate });
  await serial.set(fd, { brk: false });
  await serial.flush(fd);
  await serial.drain(fd);
  await serial.sendBreak(fd, 250);
  const dcd: boolean = (await serial.waitLines(fd)).dcd;
  const waiting: number = (await serial.getQueued(fd)).input;
  return cts && dcd && waiting >= 0 && done === undefined ? n : 0;
}

async function withPort(): Promise<string> {
  const port: corvane.Port = await corvane.Port.open('COM3', { baudRate: 115200, parity: 'even', dtr: false });
  const same: corvane.Port = await serial.Port.open('COM4');
  const written: boolean = port.write('AT\r\n', (error) => error?.message);
  const line: Buffer = await port.readUntil('\r\n', { timeout: 200, maxBytes: 256 });
  const some: Buffer = await port.read(16, { signal: AbortSignal.timeout(100) });
  const frame: Buffer = await port.read(256, { idle: 4, timeout: 1000 });
  const exact: Buffer = await port.readExactly(4);
  const chunk: Buffer | null = port.read();
  await port.set({ rts: true });
  const status: boolean = (await port.get()).dsr;
  await port.update({ baudRate: 9600 });
  await port.update({ parity: 'odd', stopBits: 2, xon: true });
  const remote: corvane.Port = await corvane.Port.open('rfc2217://[::1]:2217', { baudRate: 9600, timeout: 500 });
  const ring: boolean = (await remote.get()).ri;
  const rate: number = (await port.getBaudRate()).baudRate;
  await port.flush();
  await port.drain();
  await port.sendBreak();
  await port.sendBreak(100);
  const settings: corvane.PortSettings = port.settings;
  const fd: number | null = port.fd;
  const open: boolean = port.isOpen;
  port.on('error', (error: Error) => error.message);
  port.on('lines', (lines: corvane.InputLines) => lines.dsr);
  port.on('lineError', (error: corvane.CorvaneError) => error.code === 'CE_BREAK');
  const held: number = (await port.getQueued()).output;
  for await (const data of same) return String(data);
  await port.close();
  const pair: corvane.PortPair = corvane.createPortPair({ baudRate: 9600 });
  const [a, b] = pair;
  pair.unplug(a);
  b.pipe(a);
  const watcher: corvane.Watcher = serial.watch({ interval: 500, persistent: false });
  const source: 'events' | 'poll' = watcher.source;
  watcher.on('add', (info) => info.path + source);
  const found: corvane.PortInfo = await corvane.waitFor('/dev/ttyUSB0', { timeout: 1000 });
  const byIdentity: serial.PortFilter = { vendorId: '0403', serialNumber: 'A50285BI' };
  await serial.waitFor(byIdentity, { signal: AbortSignal.timeout(500) });
  found.serialNumber?.toUpperCase();
  for await (const change of watcher) {
    const kind: 'add' | 'remove' = change.type;
    return kind + change.port.path;
  }
  watcher.close();
  const aborted = new corvane.AbortError('x');
  const failure: serial.CorvaneError = aborted;
  return [written, line, some, frame, exact, chunk, status, rate, settings.stopBits, fd, open, failure.code, ring].join();
}

// The same calls on Linux: a device file for a path, the settings that Linux has and Windows
// ignores, and a driver's low-latency flag that can be true.
function onLinux(): undefined {
  const linuxOptions: OpenOptions = { baudRate: 4000000, dataBits: 8, parity: 'mark', rtscts: true, xany: true, hupcl: false };
  return open('/dev/ttyUSB0', linuxOptions, (error, fd) => {
    if (error) return error.code === 'ENOTTY' || error.syscall === 'TCSETS2';
    corvane.get(fd, (getError, status) => {
      if (getError) return;
      const fast: boolean = status.lowLatency === true;
      return fast;
    });
    list((listError, ports) => (listError ? [] : ports.filter((p) => p.path.startsWith('/dev/') && p.pnpId !== undefined)));
    return fd;
  });
}

async function withPortOnLinux(): Promise<boolean> {
  // The Port's options are the low-level ones with DTR as `dtr`.
  const options: corvane.PortOptions = { baudRate: 921600, xany: true, dtr: false, rts: true, lock: true };
  const port = await corvane.Port.open('/dev/ttyACM0', options);
  const settings: corvane.PortSettings = port.settings;
  const status = await port.get();
  await port.update({ stopBits: 2 });
  return status.lowLatency === true && settings.dtr === false;
}

// Browser code on navigator.serial, and corvane's own request members.
async function withWebSerial(): Promise<number> {
  const port: SerialPort = await navigator.serial.requestPort({ filters: [{ usbVendorId: 0x2341, usbProductId: 0x0043 }] });
  const same: SerialPort = await webSerial.requestPort({ path: '/dev/ttyACM0' });
  const options: SerialOptions = { baudRate: 115200, bufferSize: 1024, flowControl: 'hardware', parity: 'even' };
  await port.open(options);
  const vendor: number | undefined = port.getInfo().usbVendorId;
  navigator.serial.addEventListener('connect', (event: Event) => event.target);
  port.ondisconnect = function onDisconnect() {
    return this.connected;
  };
  const writer = port.writable?.getWriter();
  await writer?.write(new Uint8Array([1, 2]));
  await writer?.write(new ArrayBuffer(2));
  writer?.releaseLock();
  const reader = port.readable?.getReader();
  const { value } = (await reader?.read()) ?? {};
  const chunk: Uint8Array | undefined = value;
  reader?.releaseLock();
  const signals = await port.getSignals();
  await port.setSignals({ break: true, dataTerminalReady: false });
  await port.close();
  await port.forget();
  const all: SerialPort[] = await globalThis.navigator.serial.getPorts();
  return (chunk?.length ?? 0) + (vendor ?? 0) + all.length + Number(signals.ringIndicator) + Number(same.connected);
}

// The framings: a Port's Promise reads, its stream piped through, and Web Serial's streams.
async function withFraming(port: corvane.Port, webPort: SerialPort): Promise<number> {
  const packet: Buffer = await port.readFrame(slip.decoder(), { timeout: 1000 });
  const line: string = await port.readFrame(lines.decoder({ delimiter: '\r\n', encoding: 'latin1' }), { signal: AbortSignal.timeout(500) });
  const sized: Buffer = await port.readFrame(lengthPrefixed.decoder({ bytes: 4, littleEndian: true, adjust: -4, maxLength: 1 << 20 }));
  const sentence: Buffer = await port.readFrame(regex.decoder({ pattern: /\r?\n/ }));
  const rtu: Buffer = await port.readFrame(idleGap.decoder({ idle: 50 }));
  const record: Buffer = await port.readFrame(fixedLength.decoder({ length: 16 }));
  const none: Buffer = await port.readExactly(0);
  port.write(cobs.encode(Buffer.from([1, 0, 2])));
  port.write(lines.encode('AT', { delimiter: '\r' }));
  const decoded: Buffer = cobs.decode(Buffer.from([3, 1, 2, 0]));
  const text: string = lines.decode(Buffer.from('OK\n'));
  port.pipe(delimited.decoder({ delimiter: Buffer.from([0x7e]), includeDelimiter: true })).on('data', (frame: Buffer) => frame.length);
  slip.encoder().pipe(port);
  const frames = webPort.readable?.pipeThrough(cobs.decoderStream({ maxLength: 256 }));
  const first: Buffer | undefined = (await frames?.getReader().read())?.value;
  const texts: ReadableStream<string> | undefined = webPort.readable?.pipeThrough(lines.decoderStream());
  const encoded: ReadableStream<Buffer> = new ReadableStream<Uint8Array>().pipeThrough(slip.encoderStream());
  try {
    await port.readFrame(slip.decoder({ maxLength: 64 }));
  } catch (error) {
    const frameError = error as FrameError;
    if (frameError.code === 'ERR_FRAME_TOO_LONG' || frameError.code === 'ERR_FRAME_INVALID') return -1;
  }
  return packet.length + line.length + sized.length + sentence.length + rtu.length + record.length + none.length
    + decoded.length + text.length + (first?.length ?? 0) + Number(texts === undefined) + Number(encoded.locked);
}

// Codes are a closed union: a program's comparisons are checked, and the 'error' listener has one.
function withCodes(port: corvane.Port): void {
  port.on('error', (error) => {
    const code: corvane.CorvaneErrorCode = error.code;
    if (error.code === 'EIO' || error.code === 'ECONNRESET') return;
    if (code === 'ERR_PORT_CLOSED') port.removeAllListeners('error');
  });
  port.once('error', (error) => error.errno);
  port.on('data', (chunk) => chunk.readUInt8(0));
  port.on('close', () => undefined);
  corvane.drain(3, (error) => {
    if (error?.code === 'ENOENT' || error?.code === 'CE_FRAME' || error?.code === 'UNKNOWN') port.destroy(error);
  });
  const pair: corvane.PortPair = corvane.createPortPair({ baudRate: 9600, pace: true, stopBits: 2 });
  pair.unplug(pair[0]);
}

export { opened, withPromises, withPort, onLinux, withPortOnLinux, withWebSerial, withFraming, withCodes };
