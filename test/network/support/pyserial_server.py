"""pyserial's own RFC 2217 server (serial.rfc2217.PortManager) on the pseudo-terminal named by the
first argument, for one client: listens on a free port of 127.0.0.1 and prints it, then relays
between the client and the terminal until the client leaves. A pseudo-terminal has no modem
lines: they read low here, and driving them does nothing."""
import socket
import sys
import threading

import serial
import serial.rfc2217


class Terminal(serial.Serial):
    cts = dsr = ri = cd = property(lambda self: False)

    def _update_dtr_state(self):
        pass

    def _update_rts_state(self):
        pass

    def _update_break_state(self):
        pass


class Connection:
    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)


listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
client, _ = listener.accept()
terminal = Terminal(sys.argv[1], timeout=0.05)
manager = serial.rfc2217.PortManager(terminal, Connection(client))


def to_client():
    while True:
        data = terminal.read(4096)
        if data:
            client.sendall(b''.join(manager.escape(data)))


threading.Thread(target=to_client, daemon=True).start()
while True:
    data = client.recv(4096)
    if not data:
        break
    terminal.write(b''.join(manager.filter(data)))
