"""pyserial's rfc2217 client against a server, as a program would use it: opens URL (argv 1) at
19200 8N2, sends every byte value and reads what the device echoes, changes the speed, drives
DTR and RTS, reads CTS, purges both buffers, and asks for 7 data bits, which a pseudo-terminal
does not keep. Prints, as JSON, what it saw and the line settings of the served terminal (argv 2)
after the open and after the speed change."""
import json
import os
import sys

import serial

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from line_settings import line_settings  # noqa: E402

url, served = sys.argv[1], sys.argv[2]
port = serial.serial_for_url(url, baudrate=19200, bytesize=8, parity='N', stopbits=2, timeout=20)
report = {'opened': line_settings(served)}
data = bytes(range(256)) * 4
port.write(data)
echoed = b''
while len(echoed) < len(data):
    chunk = port.read(len(data) - len(echoed))
    if not chunk:
        break
    echoed += chunk
report['echoed'] = echoed == data
report['echoedLength'] = len(echoed)
port.baudrate = 57600
report['changed'] = line_settings(served)
port.dtr = False
port.rts = False
report['cts'] = port.cts
port.reset_input_buffer()
port.reset_output_buffer()
# The server answers with the setting in force, which pyserial takes as a refusal.
try:
    port.bytesize = 7
    report['sevenBits'] = 'taken'
except ValueError as error:
    report['sevenBits'] = str(error)
port.close()
print(json.dumps(report))
