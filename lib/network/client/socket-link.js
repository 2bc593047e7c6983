'use strict';
// The byte stream of a remote port over its TCP connection, with the read, write, drain and
// close of a device (fd-device.js): what the rfc2217:// and tcp:// devices share.
//
// Received bytes wait for the reads in a receive queue, and writes and drains go out in call order
// through an output queue (device-queue.js, as for the in-memory pair), one write at a time on
// the socket, so that those not yet sent can be dropped (flush) or held back (the server's flow
// control). A reader who takes nothing leaves the bytes in the network, as a local device leaves
// them in its driver: past RECEIVE_LIMIT the socket is not read. A link with flow control
// (RFC 2217) instead asks the server at RECEIVE_LIMIT to hold its data and reads on, so that the
// server's answers behind the data still come, up to RECEIVE_BOUND; past that the socket is not
// read either, and the link says so (unreadBlock). Protocol bytes go at once; while more than
// SEND_LIMIT of them wait for the network (a server that does not read), the socket is not read,
// so that nothing the server sends can make them grow without end. A connection that ends or
// fails is lost: what is pending fails with its Error, and so does every later request.

const net = require('node:net');
const { OutputQueue, ReceiveQueue } = require('../../device-queue');
const { settle } = require('../../settle');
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
    this._received = new ReceiveQueue({ limit: RECEIVE_LIMIT, onTaken: () => this._flow() });
    // Who waits for the link's end (untilLost).
    this._lossWaits = [];
    // The write going out while the server has suspended the flow: it goes on its resume.
    this._held = null;
    this._output = new OutputQueue({
      send: (data, done) => {
        this._held = { data: this._encode(data), done };
        this._sendHeld();
      },
      // Only a write that the flow control holds can be taken back; one in the socket's hands goes.
      abortSend: () => {
        if (!this._held) return false;
        this._held = null;
        return true;
      },
    });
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
      text: `${this._received.length} bytes received wait unread, and the server's answers behind them: read or flush them first`,
    });
  }

  // Reads the socket while nothing waits past its limit.
  _flow() {
    if (!this.isOpen) return;
    const unread = this._received.length;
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
    this._received.add(bytes);
    this._flow();
  }

  discardReceived() {
    this._received.clear();
  }

  // A line error among the received bytes, for the read that gets to it.
  receiveError(error) {
    if (this.discarding || this._closed) return;
    this._received.addError(error);
  }

  // The bytes received and not yet read, and those written and not yet handed to the network.
  queued() {
    return { input: this._received.length, output: (this._held ? this._held.data.length : 0) + this._output.waitingBytes };
  }

  // Resolves never; rejects once the link is lost or closed, with the Error of `what` (what a
  // device without modem lines waits for its lines with).
  untilLost(what) {
    return new Promise((resolve, reject) => {
      const failure = this.failure(what);
      if (failure) return reject(failure);
      this._lossWaits.push({ what, reject });
    });
  }

  // Calls back (null, the number of bytes placed in `buffer`, at least 1) once any are there, or
  // (error); reads are served in call order. Bytes that arrived before the connection was lost
  // are still read. Never calls back inside the call itself.
  read(buffer, callback) {
    this._received.read(buffer, callback);
  }

  // Sending ----------------------------------------------------------------------------------

  // Calls back once the bytes are handed to the network. They are copied at the call.
  write(bytes, callback) {
    this._output.write(bytes, callback);
  }

  _sendHeld() {
    const held = this._held;
    if (!held || this._suspended || !this.isOpen) return;
    this._held = null;
    this._socket.write(held.data, (error) => held.done(error ? socketError(`Writing to ${this.url}`, this.url, error) : null));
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

  // Runs `run(done)` in its place in the output, once the writes and requests called before it
  // are done (device-queue.js, OutputQueue.request): the commands of set, update, get,
  // getBaudRate, flush and sendBreak, so that they reach the server in call order with the data.
  inOrder(run, callback, options) {
    this._output.request(run, callback, options);
  }

  // The server's flow control: data, and the commands after it, wait while suspended; the
  // protocol's own bytes still go.
  suspend() { this._suspended = true; }

  resume() {
    this._suspended = false;
    this._sendHeld();
  }

  // Ends the writes and drains called before it that have not been handed to the network (the
  // one held by the server's flow control too), with ECANCELED.
  dropUnsent() {
    this._output.flush(() => this._canceled('Writing to'));
  }

  // Resolves once every write made before it is handed to the network.
  drain() {
    const failure = this.failure('Draining');
    if (failure) return Promise.reject(failure);
    return settle((callback) => this._output.request((done) => done(), (error) => {
      // A flush, the close or the loss ends it with the writes' label: this is a drain's.
      callback(error && (error.code === 'ECANCELED' ? this._canceled('Draining') : this.failure('Draining') ?? error));
    }, { flushable: true }));
  }

  _canceled(label) {
    return remoteError(`${label} ${this.url}`, this.url, 'ECANCELED');
  }

  // Ending -----------------------------------------------------------------------------------

  _lose(cause) {
    if (this._lost || this._closed) return;
    this._lost = cause;
    this._socket.destroy();
    this._endPending((label) => this.lostError(label), { keepBytes: true });
    this._onLost();
  }

  // Ends what is pending, the write in the socket's hands too (its callback may never come once
  // the socket is destroyed).
  _endPending(errorOf, { keepBytes = false } = {}) {
    this._held = null;
    for (const { what, reject } of this._lossWaits.splice(0)) reject(errorOf(what));
    this._received.end(() => errorOf('Reading from'), { keepBytes });
    this._output.end(() => errorOf('Writing to'));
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
