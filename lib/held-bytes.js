'use strict';
// The bytes a Promise read of the Port has taken and not yet resolved with: the pieces as they
// came, joined only when the read resolves or gives them back, so that a long read copies each
// byte once however many pieces it takes.

class HeldBytes {
  constructor() {
    this.clear();
  }

  clear() {
    this._chunks = [];
    this.length = 0;
    // Counts the clears (a flush), so that a reader that has looked at some bytes knows they went.
    this.cleared = (this.cleared ?? -1) + 1;
    // Where a delimiter may still start: the bytes before it were searched already. The piece
    // that holds that byte, and where the piece starts, so that a search begins there.
    this._searchFrom = 0;
    this._searchChunk = 0;
    this._searchChunkStart = 0;
  }

  add(chunk) {
    this._chunks.push(chunk);
    this.length += chunk.length;
  }

  // The bytes from `offset` on, without copying: the pieces that hold them, the first one cut to
  // start there. For a reader that has looked at the first `offset` bytes already; the pieces are
  // found from the end, so that looking at the newest one costs the same however many came before.
  piecesFrom(offset) {
    const pieces = [];
    let end = this.length;
    for (let i = this._chunks.length - 1; i >= 0 && end > offset; i--) {
      const chunk = this._chunks[i];
      const start = end - chunk.length;
      pieces.unshift(start >= offset ? chunk : chunk.subarray(offset - start));
      end = start;
    }
    return pieces;
  }

  // Every byte held, as one Buffer.
  bytes() {
    if (this._chunks.length > 1) {
      this._chunks = [Buffer.concat(this._chunks, this.length)];
      this._searchChunk = 0;
      this._searchChunkStart = 0;
    }
    return this._chunks[0] || Buffer.alloc(0);
  }

  // The offset just past the first `mark`, or -1. Each call looks only at the bytes added since
  // the last one, and at the mark's length less one before them, where a mark may have begun; it
  // joins nothing: a piece is searched in place, and a mark that spans pieces is compared byte by
  // byte across them. So each byte is searched once, however small the pieces come.
  endOf(mark) {
    const size = mark.length;
    for (; this._searchChunk < this._chunks.length; this._searchChunk++) {
      const chunk = this._chunks[this._searchChunk];
      const chunkStart = this._searchChunkStart;
      const from = this._searchFrom - chunkStart;
      // A mark wholly inside this piece comes before one that starts in its last bytes.
      if (chunk.length - from >= size) {
        const at = chunk.indexOf(mark, from);
        if (at >= 0) return chunkStart + at + size;
        this._searchFrom = chunkStart + chunk.length - size + 1;
      }
      for (let at = this._searchFrom; at < chunkStart + chunk.length; at++, this._searchFrom = at) {
        const matched = this._matchesAt(at, mark);
        if (matched === null) return -1;  // the bytes that would decide have not come yet
        if (matched) return at + size;
      }
      this._searchChunkStart += chunk.length;
    }
    return -1;
  }

  // Whether `mark` stands at `at`, the piece being searched and the ones after it; null when
  // fewer bytes than the mark are held from there.
  _matchesAt(at, mark) {
    if (this.length - at < mark.length) return null;
    let index = this._searchChunk;
    let offset = at - this._searchChunkStart;
    for (let i = 0; i < mark.length; i++, offset++) {
      while (offset >= this._chunks[index].length) offset -= this._chunks[index++].length;
      if (this._chunks[index][offset] !== mark[i]) return false;
    }
    return true;
  }
}

module.exports = { HeldBytes };
