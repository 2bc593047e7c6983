"""A Modbus RTU server (pymodbus) on one end of a pseudo-terminal pair, for the
Modbus test: unit 1, holding registers 0..99 holding 3 * address.

  python3 server.py PATH
"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer

logging.disable(logging.CRITICAL)
registers = ModbusSequentialDataBlock(0, [3 * address for address in range(100)])
store = ModbusSlaveContext(hr=registers, zero_mode=True)
context = ModbusServerContext(slaves={1: store}, single=False)
StartSerialServer(context=context, framer=ModbusRtuFramer, port=sys.argv[1], baudrate=19200,
                  bytesize=8, parity="N", stopbits=1, timeout=0.05)
