'use strict';
// Opening a device for what users hold (Port.open, a SerialPort's open, a served connection):
// open it with the settings of Port.open, then set its output lines as they say.

// The codes of a device without modem lines, which has none to set and opens all the same: a
// Linux terminal answers ENOTTY (some drivers EINVAL, which the native open tolerates too), a raw
// TCP port ENOTSUP, Wine on a pseudo-terminal ERROR_NOT_SUPPORTED (50).
const LACKS_MODEM_LINES = new Set(['ENOTTY', 'EINVAL', 'ENOTSUP', 'ERROR_NOT_SUPPORTED']);

const lacksModemLines = (error) => LACKS_MODEM_LINES.has(error && error.code);

// `open(settings)` resolves with a device (fd-device.js). A device that set its lines itself (a
// remote one, in its negotiation) says so in `lines`, and its `settings` are those in force.
// Resolves with { device, settings, lines }; a failure to set the lines closes the device and
// rejects with that Error.
async function openDevice(open, settings) {
  const device = await open(settings);
  if (device.lines) return { device, settings: device.settings ?? settings, lines: device.lines };
  const lines = { brk: false, rts: settings.rts, dtr: settings.dtr, cts: false, dsr: false };
  try {
    await device.set(lines);
  } catch (error) {
    if (!lacksModemLines(error)) {
      await device.close().catch(() => {});
      throw error;
    }
  }
  return { device, settings, lines };
}

module.exports = { lacksModemLines, openDevice };
