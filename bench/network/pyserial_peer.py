"""pyserial's program of the network benchmark: its rfc2217 client on a remote port whose device
echoes what it gets, with a reader thread for the echo. Prints one JSON line.

  pyserial_peer.py URL throughput BYTES | roundtrip TRIPS
"""
import json
import sys
import threading
import time

import serial


def pattern(length):
    return bytes(((i * 7 + (i >> 8)) & 0xFF) for i in range(length))


def main():
    url, figure, number = sys.argv[1], sys.argv[2], int(sys.argv[3])
    port = serial.serial_for_url(url, timeout=10)
    if figure == 'throughput':
        data = pattern(number)
        chunks = []

        def reader():
            received = 0
            while received < number:
                chunk = port.read(min(65536, max(1, port.in_waiting)))
                if not chunk:
                    raise SystemExit('no echo within 10 s')
                chunks.append(chunk)
                received += len(chunk)

        thread = threading.Thread(target=reader)
        start = time.perf_counter()
        thread.start()
        port.write(data)
        thread.join()
        seconds = time.perf_counter() - start
        if b''.join(chunks) != data:
            raise SystemExit('bytes changed on the way')
        print(json.dumps({'figure': figure, 'bytes': number, 'seconds': seconds}))
    else:
        times = []
        for _ in range(number):
            start = time.perf_counter()
            port.write(b'\x5a')
            if len(port.read(1)) != 1:
                raise SystemExit('no echo within 10 s')
            times.append(time.perf_counter() - start)
        times.sort()
        print(json.dumps({'figure': figure, 'trips': number, 'median': times[number // 2],
                          'p99': times[int(number * 0.99)]}))
    port.close()


main()
