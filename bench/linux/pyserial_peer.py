"""The pyserial program of the Linux transfer benchmark: the same transfers on
both ends of one pseudo-terminal pair, with pyserial's blocking calls and a
reader thread for the far end. Prints one JSON line per figure, in the order
asked for.

  pyserial_peer.py PATH_A PATH_B FIGURE...
    throughput:BYTES  roundtrip:TRIPS  smallwrites:COUNT:SIZE
"""
import json
import sys
import termios
import threading
import time

import serial


def pattern(length):
    return bytes(((i * 7 + (i >> 8)) & 0xFF) for i in range(length))


def open_port(path):
    port = serial.Serial(path, 115200, timeout=None)
    # pyserial sets VMIN=0 (it waits in select) and leaves it so when it closes, where a
    # blocking reader after it reads 0 bytes at once: every program here sets VMIN=1 at open.
    attributes = termios.tcgetattr(port.fd)
    attributes[6][termios.VMIN] = 1
    attributes[6][termios.VTIME] = 0
    termios.tcsetattr(port.fd, termios.TCSANOW, attributes)
    port.reset_input_buffer()
    return port


def reader(port, length, chunks):
    received = 0
    while received < length:
        chunk = port.read(min(65536, max(1, port.in_waiting)))
        chunks.append(chunk)
        received += len(chunk)


def throughput(a, b, length):
    data = pattern(length)
    chunks = []
    start = time.perf_counter()
    thread = threading.Thread(target=reader, args=(b, length, chunks))
    thread.start()
    a.write(data)
    thread.join()
    seconds = time.perf_counter() - start
    if b"".join(chunks) != data:
        sys.exit("bytes changed on the way")
    return {"figure": "throughput", "bytes": length, "seconds": seconds}


def round_trips(a, b, trips):
    times = []
    for _ in range(trips):
        start = time.perf_counter()
        a.write(b"\x5a")
        b.write(b.read(1))
        a.read(1)
        times.append(time.perf_counter() - start)
    times.sort()
    return {"figure": "roundtrip", "trips": trips, "median": times[trips // 2], "p99": times[int(trips * 0.99)]}


def small_writes(a, b, count, size):
    data = pattern(size)
    chunks = []
    thread = threading.Thread(target=reader, args=(b, count * size, chunks))
    start = time.perf_counter()
    thread.start()
    for _ in range(count):
        a.write(data)
    thread.join()
    return {"figure": "smallwrites", "count": count, "seconds": time.perf_counter() - start}


def main():
    path_a, path_b = sys.argv[1:3]
    a, b = open_port(path_a), open_port(path_b)
    # Unreported, as the plain program does, so that no figure pays for the first use.
    round_trips(a, b, 200)
    for figure in sys.argv[3:]:
        kind, *numbers = figure.split(":")
        numbers = [int(n) for n in numbers]
        if kind == "throughput":
            result = throughput(a, b, *numbers)
        elif kind == "roundtrip":
            result = round_trips(a, b, *numbers)
        elif kind == "smallwrites":
            result = small_writes(a, b, *numbers)
        else:
            sys.exit(f"unknown figure {figure}")
        print(json.dumps(result), flush=True)


main()
