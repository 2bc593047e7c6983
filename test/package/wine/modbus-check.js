'use strict';
// Run by node.exe inside Wine: the Modbus RTU example of the README, on a Port, against the
// pymodbus device on the other end of the line. Arguments: the repository's index.js, the
// example's file, the COM port. Prints one JSON line of what the device answered.
const [index, example, portName] = process.argv.slice(2);
const { Port } = require(index);
const { readHoldingRegisters, writeRegister } = require(example);

async function main() {
  const port = await Port.open(portName, { baudRate: 19200 });
  try {
    const options = { timeout: 3000 };
    const before = await readHoldingRegisters(port, 1, 0, 4, options);
    await writeRegister(port, 1, 2, 4242, options);
    const after = await readHoldingRegisters(port, 1, 0, 4, options);
    const exception = await readHoldingRegisters(port, 1, 100, 2, options).then(
      () => null, (error) => ({ message: error.message, exception: error.exception }));
    const silent = await readHoldingRegisters(port, 7, 0, 1, { timeout: 300 }).then(() => null, (error) => error.name);
    console.log(JSON.stringify({ before, after, exception, silent }));
  } finally {
    await port.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
