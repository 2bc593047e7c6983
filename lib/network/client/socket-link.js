'use strict';
// The byte stream of a remote port over its TCP connection, with the read, write, drain and
// close of a device (fd-device.js): what the rfc2217:// and tcp:// devices share.
//
// Received bytes wait here for the reads. A reader who takes nothing leaves the bytes in the
// network, as a local device leaves them in its driver: past RECEIVE_LIMIT the socket is not read.
// A link with flow control (RFC 2217) instead asks the server at RECEIVE_LIMIT to hold its data
// and reads on, so that the server's answers behind the data still come, up to RECEIVE_BOUND;
// past that the socket is not read either, and the link says so (unreadBlock). Writes wait in a
// queue and go to the socket one at a time, so that those not yet sent can be dropped (flush) or
// held back (the server's flow control). Protocol bytes go at once; while more than SEND_LIMIT
// of them wait for the network (a server that does not read), the socket is not read, so that
// nothing the server sends can make them grow without end. A connection that ends or fails is
// lost: what is pending fails with its Error, and so does every later request.

const net = require('node:net');
const { remoteError, socketError } = require('./errors');

const RECEIVE_LIMIT = 65536;
const RECEIVE_BOUND = 1048576;
const SEND_LIMIT = 65536;

// Connects to host:port; resolves with the socket, or rejects with the Error of "Opening
// <url>" (ETIMEDOUT once `timeout` ms have passed).
function connect(url, host, port, timeout) {
  return new Promise((resolve, reject) => {
    const label = `Opening ${url}`;
    const socket = net.connect({ host, port });
    const timer = setTimeout(() => {
      socket.destroy();
      reject(remoteError(label, url, 'ETIMEDOUT', { syscall: 'connect' }));
    }, timeout);
    socket.once('error', (error) => {
      clearTimeout(timer);
      reject(socketError(label, url, error));
    });
    socket.once('connect', () => {
      clearTimeout(timer);
      socket.removeAllListeners('error');
      // One byte a round trip is the usual exchange with a device: no waiting to coalesce.
      socket.setNoDelay(true);
      resolve(socket);
    });
  });
}

class SocketLink {
  // `decode(chunk)` takes each chunk that arrives and hands its data to receive(); `encode(bytes)`
  // makes data into what goes on the wire. `onLost()` is told once when the connection is lost.
  // `flowControl` ({ suspend(), resume() }) asks the server to hold its data and to send it
  // again; `onBlocked()` is told each time the link stops reading for data that waits unread.
  // `timeout` bounds how long close waits for the server's end.
  constructor(socket, url, { decode, encode = (bytes) => bytes, onLost = () => {}, flowControl = null, onBlocked = () => {}, timeout }) {
    this.url = url;
    this._socket = socket;
    this._encode = encode;
    this._onLost = onLost;
    this._flowControl = flowControl;
    this._onBlocked = onBlocked;
    this._timeout = timeout;
    this._received = [];
    this._receivedLength = 0;
    this._pendingRead = null;
    this._writes = [];
    // The write handed to the socket whose callback has not come yet.
    this._writing = null;
    this._drains = [];
    this._suspended = false;
    // The server was asked to hold its data; the socket is not read for unread data.
    this._holding = false;
    this._blocked = false;
    this._protocolBytes = 0;
    this._lost = null;
    this._closed = false;
    this._socketClosed = new Promise((resolve) => socket.once('close', resolve));
    // While a purge is answered, what arrives had been sent before it: dropped.
    this.discarding = false;

    socket.on('data', (chunk) => decode(chunk));
    socket.on('error', (error) => this._lose({ code: error.code, error }));
    socket.on('end', () => this._lose({ code: 'ECONNRESET', text: 'Connection closed by the server' }));
    socket.on('close', () => this._lose({ code: 'ECONNRESET', text: 'Connection closed by the server' }));
  }

  // The Error of a request on a link that is lost or closed, or null while it is open.
  failure(label) {
    if (this._closed) return remoteError(`${label} ${this.url}`, this.url, 'EBADF', { text: 'the port is not open' });
    if (this._lost) return this.lostError(label);
    return null;
  }

  lostError(label) {
    const { code, text, error } = this._lost;
    const full = `${label} ${this.url}`;
    return error ? socketError(full, this.url, error) : remoteError(full, this.url, code, { text });
  }

  get isOpen() { return !this._closed && !this._lost; }

  // The connection has ended or failed (not closed by this end).
  get lost() { return this._lost !== null; }

  // The Error of a request whose answer the link cannot read, having stopped reading for the
  // data before it; null while it reads.
  unreadBlock(label) {
    if (!this._blocked) return null;
    return remoteError(`${label} ${this.url}`, this.url, 'ENOBUFS', {
      text: `${this._receivedLength} bytes received wait unread, and the server's answers behind them: read or flush them first`,
    });
  }

  // The first bytes received, as text (what a server says before it closes the connection).
  receivedText(max = 200) {
    const bytes = Buffer.concat(this._received).subarray(0, max);
    return bytes.toString('latin1').replace(/[^\x20-\x7e]+/g, ' ').trim();
  }

  // Reads the socket while nothing waits past its limit.
  _flow() {
    if (!this.isOpen) return;
    const unread = this._receivedLength;
    if (this._flowControl) {
      if (!this._holding && unread > RECEIVE_LIMIT) {
        this._holding = true;
        this._flowControl.suspend();
      } else if (this._holding && unread <= RECEIVE_LIMIT / 2) {
        this._holding = false;
        this._flowControl.resume();
      }
    }
    const blocked = unread > (this._flowControl ? RECEIVE_BOUND : RECEIVE_LIMIT);
    const becameBlocked = blocked && !this._blocked;
    this._blocked = blocked;
    if (blocked || this._protocolBytes > SEND_LIMIT) this._socket.pause();
    else this._socket.resume();
    if (becameBlocked) this._onBlocked();
  }

  // Receiving --------------------------------------------------------------------------------

  receive(bytes) {
    if (this.discarding || this._closed) return;
    this._received.push(bytes);
    this._receivedLength += bytes.length;
    this._flow();
    this._serveRead();
  }

  discardReceived() {
    this._received = [];
    this._receivedLength = 0;
    this._flow();
  }

  // Calls back (null, the number of bytes placed in `buffer`, at least 1) as soon as any are
  // there, inside the socket's own 'data' callback when the read waits for them; or (error).
  // Bytes that arrived before the connection was lost are still read. Never calls back inside
  // the call itself.
  read(buffer, callback) {
    let failure = this._pendingRead ? remoteError(`Reading from ${this.url}`, this.url, 'EBUSY', { text: 'a read is already pending' }) : null;
    if (!failure && (this._receivedLength === 0 || this._closed)) failure = this.failure('Reading from');
    if (failure) {
      queueMicrotask(() => callback(failure));
      return;
    }
    this._pendingRead = { buffer, callback };
    if (this._receivedLength > 0) queueMicrotask(() => this._serveRead());
  }

  _serveRead() {
    const read = this._pendingRead;
    if (!read || this._receivedLength === 0) return;
    this._pendingRead = null;
    let filled = 0;
    while (filled < read.buffer.length && this._received.length > 0) {
      const chunk = this._received[0];
      const count = Math.min(chunk.length, read.buffer.length - filled);
      read.buffer.set(count === chunk.length ? chunk : chunk.subarray(0, count), filled);
      filled += count;
      if (count === chunk.length) this._received.shift();
      else this._received[0] = chunk.subarray(count);
    }
    this._receivedLength -= filled;
    this._flow();
    read.callback(null, filled);
  }

  // Sending ----------------------------------------------------------------------------------

  // Resolves once the bytes are handed to the network. They are copied at the call.
  write(bytes) {
    const failure = this.failure('Writing to');
    if (failure) return Promise.reject(failure);
    const data = this._encode(bytes);
    const copy = data === bytes ? Buffer.from(bytes) : data;
    return new Promise((resolve, reject) => {
      this._writes.push({ data: copy, resolve, reject });
      this._pumpWrites();
    });
  }

  _pumpWrites() {
    if (this._writing || !this.isOpen) return;
    if (this._suspended || this._writes.length === 0) {
      if (this._writes.length === 0) this._settleDrains();
      return;
    }
    const write = this._writes.shift();
    this._writing = write;
    this._socket.write(write.data, (error) => {
      if (this._writing !== write) return;
      this._writing = null;
      if (error) {
        write.reject(socketError(`Writing to ${this.url}`, this.url, error));
        return;
      }
      write.resolve();
      this._pumpWrites();
    });
  }

  // Sends bytes of the protocol at once, ahead of the data still queued. False once the link is
  // lost or closed.
  sendNow(bytes) {
    if (!this.isOpen) return false;
    this._protocolBytes += bytes.length;
    this._socket.write(bytes, () => {
      this._protocolBytes -= bytes.length;
      this._flow();
    });
    this._flow();
    return true;
  }

  // Sends what `send()` sends as one write. A server that refuses a client with a text closes the
  // connection at once: a second write made before that text has been read fails (EPIPE), and
  // the socket is gone with the text unread; one write leaves it to be read.
  together(send) {
    this._socket.cork();
    try {
      send();
    } finally {
      this._socket.uncork();
    }
  }

  // The server's flow control: data waits while suspended; protocol bytes still go.
  suspend() { this._suspended = true; }

  resume() {
    this._suspended = false;
    this._pumpWrites();
  }

  // Drops the writes not yet handed to the network; their Promises reject with ECANCELED.
  dropUnsent() {
    for (const write of this._writes.splice(0)) write.reject(this._canceled('Writing to'));
    if (!this._writing) this._settleDrains();
  }

  // Resolves once every write made before it is handed to the network.
  drain() {
    const failure = this.failure('Draining');
    if (failure) return Promise.reject(failure);
    return new Promise((resolve, reject) => {
      this._drains.push({ resolve, reject });
      if (!this._writing && this._writes.length === 0) this._settleDrains();
    });
  }

  _settleDrains() {
    for (const drain of this._drains.splice(0)) drain.resolve();
  }

  _canceled(label) {
    return remoteError(`${label} ${this.url}`, this.url, 'ECANCELED');
  }

  // Ending -----------------------------------------------------------------------------------

  _lose(cause) {
    if (this._lost || this._closed) return;
    this._lost = cause;
    this._socket.destroy();
    this._endPending((label) => this.lostError(label));
    this._onLost();
  }

  // Ends what is pending, the write in the socket's hands too (its callback may never come once
  // the socket is destroyed).
  _endPending(errorOf) {
    const read = this._pendingRead;
    this._pendingRead = null;
    if (read) read.callback(errorOf('Reading from'));
    const writes = [...(this._writing ? [this._writing] : []), ...this._writes.splice(0)];
    this._writing = null;
    for (const write of writes) write.reject(errorOf('Writing to'));
    for (const drain of this._drains.splice(0)) drain.reject(errorOf('Draining'));
  }

  // Closes the port: pending reads, writes and drains reject with ECANCELED, and writes not yet
  // handed to the network are dropped. What was handed to it still goes: this end ends its side
  // of the connection and waits for the server's end, reading on and dropping what comes (a
  // connection closed with bytes unread would be reset, and bytes still on their way to the
  // server with it), for at most the time-out; with `abort`, the connection is closed at once.
  // Resolves once the socket is closed.
  close({ abort = false } = {}) {
    if (this._closed) return Promise.reject(this.failure('Closing'));
    const lost = this._lost;
    this._closed = true;
    this._endPending((label) => this._canceled(label));
    this._received = [];
    this._receivedLength = 0;
    if (lost || abort) {
      this._socket.destroy();
    } else {
      this._socket.resume();
      this._socket.end();
      const timer = setTimeout(() => this._socket.destroy(), this._timeout);
      this._socketClosed.then(() => clearTimeout(timer));
    }
    return this._socketClosed.then(() => {});
  }
}

module.exports = { connect, SocketLink };
