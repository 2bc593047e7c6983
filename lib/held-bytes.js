'use strict';
// The bytes a Promise read of the Port has taken and not yet resolved with: the pieces as they
// came, joined only when the read resolves or gives them back, so that a long read copies each
// byte a bounded number of times however many pieces it takes.

class HeldBytes {
  constructor() {
    this.clear();
  }

  clear() {
    this._chunks = [];
    this.length = 0;
    // Where a delimiter may still start: the bytes before it were searched already.
    this._searchFrom = 0;
  }

  add(chunk) {
    this._chunks.push(chunk);
    this.length += chunk.length;
  }

  // Every byte held, as one Buffer.
  bytes() {
    if (this._chunks.length > 1) this._chunks = [Buffer.concat(this._chunks, this.length)];
    return this._chunks[0] || Buffer.alloc(0);
  }

  // The bytes from `start` to the end, joining only the pieces that hold them.
  _from(start) {
    let index = this._chunks.length;
    let offset = this.length;
    while (index > 0 && offset > start) offset -= this._chunks[--index].length;
    const tail = this._chunks.slice(index);
    if (tail.length === 0) return Buffer.alloc(0);
    tail[0] = tail[0].subarray(start - offset);
    return tail.length === 1 ? tail[0] : Buffer.concat(tail);
  }

  // The offset just past the first `mark`, or -1. Each call searches only the bytes added since
  // the last one, and the mark's length less one before them, where a mark may have begun.
  endOf(mark) {
    if (this.length - this._searchFrom < mark.length) return -1;
    const at = this._from(this._searchFrom).indexOf(mark);
    if (at >= 0) return this._searchFrom + at + mark.length;
    this._searchFrom = this.length - mark.length + 1;
    return -1;
  }
}

module.exports = { HeldBytes };
