"""The line settings of a terminal as its driver holds them, read with TCGETS2: stty cannot name
a rate set through BOTHER, which corvane uses for every rate. Run as a program, prints those of
the terminal named by the first argument as JSON."""
import fcntl
import json
import os
import struct
import sys

TCGETS2 = 0x802C542A


def line_settings(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        iflag, _, cflag, _, _, _, _, ospeed = struct.unpack('IIIIB19sII', fcntl.ioctl(fd, TCGETS2, bytes(44)))
    finally:
        os.close(fd)
    return {
        'baudRate': ospeed, 'dataBits': 5 + ((cflag >> 4) & 3), 'parenb': bool(cflag & 0o400),
        'parodd': bool(cflag & 0o1000), 'cstopb': bool(cflag & 0o100), 'crtscts': bool(cflag & 0o20000000000),
        'ixon': bool(iflag & 0o2000), 'ixoff': bool(iflag & 0o10000),
    }


if __name__ == '__main__':
    print(json.dumps(line_settings(sys.argv[1])))
