'use strict';
// The byte stream of a remote port over its TCP connection, with the read, write, drain and
// close of a device (fd-device.js): what the rfc2217:// and tcp:// devices share.
//
// Received bytes wait here for the reads; past RECEIVE_LIMIT the socket is paused, so that a
// reader who takes nothing leaves the bytes in the network, as a local device leaves them in its
// driver. Writes wait in a queue and go to the socket one at a time, so that those not yet sent
// can be dropped (flush) or held back (the server's flow control). A connection that ends or
// fails is lost: what is pending fails with its Error, and so does every later request.

const net = require('node:net');
const { remoteError, socketError } = require('./errors');

const RECEIVE_LIMIT = 65536;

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
  // makes data into what goes on the wire. `onLost(cause)` is told once when the connection is
  // lost, with what to make its Errors from.
  constructor(socket, url, { decode, encode = (bytes) => bytes, onLost = () => {} }) {
    this.url = url;
    this._socket = socket;
    this._encode = encode;
    this._onLost = onLost;
    this._received = [];
    this._receivedLength = 0;
    this._pendingRead = null;
    this._writes = [];
    // The write handed to the socket whose callback has not come yet.
    this._writing = null;
    this._drains = [];
    this._suspended = false;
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

  // Receiving --------------------------------------------------------------------------------

  receive(bytes) {
    if (this.discarding || this._closed) return;
    this._received.push(bytes);
    this._receivedLength += bytes.length;
    if (this._receivedLength > RECEIVE_LIMIT) this._socket.pause();
    this._serveRead();
  }

  discardReceived() {
    this._received = [];
    this._receivedLength = 0;
    this._socket.resume();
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
    if (this._receivedLength <= RECEIVE_LIMIT && this.isOpen) this._socket.resume();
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
    this._socket.write(bytes);
    return true;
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

  // Closes the connection at once: pending reads, writes and drains reject with ECANCELED.
  // Resolves once the socket is closed.
  close() {
    if (this._closed) return Promise.reject(this.failure('Closing'));
    this._closed = true;
    this._endPending((label) => this._canceled(label));
    this._received = [];
    this._receivedLength = 0;
    this._socket.destroy();
    return this._socketClosed.then(() => {});
  }
}

module.exports = { connect, SocketLink };
