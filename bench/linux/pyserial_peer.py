"""The pyserial program of the Linux transfer benchmark: the same transfers on
both ends of one pseudo-terminal pair, with pyserial's blocking calls and a
reader thread for the far end. Prints one JSON line per figure.

  pyserial_peer.py PATH_A PATH_B throughput BYTES | roundtrip TRIPS | smallwrites COUNT SIZE
"""
import json
import sys
import threading
import time

import serial


def pattern(length):
    return bytes(((i * 7 + (i >> 8)) & 0xFF) for i in range(length))


def open_port(path):
    port = serial.Serial(path, 115200, timeout=None)
    port.reset_input_buffer()
    return port


def reader(port, length, chunks):
    received = 0
    while received < length:
        chunk = port.read(min(65536, max(1, port.in_waiting)))
        chunks.append(chunk)
        received += len(chunk)


def main():
    path_a, path_b, figure = sys.argv[1:4]
    a, b = open_port(path_a), open_port(path_b)
    if figure == "throughput":
        length = int(sys.argv[4])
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
        print(json.dumps({"figure": "throughput", "bytes": length, "seconds": seconds}))
    elif figure == "roundtrip":
        trips = int(sys.argv[4])
        times = []
        for _ in range(trips):
            start = time.perf_counter()
            a.write(b"\x5a")
            b.write(b.read(1))
            a.read(1)
            times.append(time.perf_counter() - start)
        times.sort()
        print(json.dumps({"figure": "roundtrip", "trips": trips, "median": times[trips // 2],
                          "p99": times[int(trips * 0.99)]}))
    elif figure == "smallwrites":
        count, size = int(sys.argv[4]), int(sys.argv[5])
        data = pattern(size)
        chunks = []
        thread = threading.Thread(target=reader, args=(b, count * size, chunks))
        start = time.perf_counter()
        thread.start()
        for _ in range(count):
            a.write(data)
        thread.join()
        print(json.dumps({"figure": "smallwrites", "count": count, "seconds": time.perf_counter() - start}))


main()
