// Browser code on the Web Serial API as browsers give it, with corvane/web/global giving it in
// Node.js: it must type-check under --strict with corvane/web/global alone, and with the types
// that browser code is written against (@types/w3c-web-serial) beside it.
import 'corvane/web/global';

let port: SerialPort | undefined;
const options: SerialOptions = { baudRate: 115200, flowControl: 'hardware', parity: 'even', bufferSize: 1024 };
const filters: SerialPortFilter[] = [{ usbVendorId: 0x2341, usbProductId: 0x0043 }];
const request: SerialPortRequestOptions = { filters };

async function connect(): Promise<number> {
  const serial: Serial = navigator.serial;
  port = await serial.requestPort(request);
  const info: SerialPortInfo = port.getInfo();
  await port.open(options);
  const lines: SerialOutputSignals = { dataTerminalReady: true, requestToSend: false };
  await port.setSignals(lines);
  const signals: SerialInputSignals = await port.getSignals();
  port.ondisconnect = function onDisconnect() {
    return this.connected;
  };
  serial.addEventListener('connect', (event: Event) => event.target);
  const writer = port.writable?.getWriter();
  await writer?.write(new Uint8Array([0x41, 0x54, 0x0d]));
  writer?.releaseLock();
  const reader = port.readable?.getReader();
  const chunk: Uint8Array | undefined = (await reader?.read())?.value;
  reader?.releaseLock();
  const ports: SerialPort[] = await navigator.serial.getPorts();
  await port.close();
  return (chunk?.length ?? 0) + (info.usbVendorId ?? 0) + ports.length + Number(signals.clearToSend);
}

export { connect };
