// The page's sound output: plays the stereo chunks the page posts (interleaved floats at
// the context's rate, which is the card's) one after the other, silence when none is
// left, and tells the page every few render quanta how many frames it has played, which
// is the clock that paces the emulation.
'use strict';

const REPORT_EVERY = 4;  // render quanta (128 frames each)

class ZqOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;  // frames of chunks[0] already played
    this.played = 0;
    this.quanta = 0;
    this.port.onmessage = (e) => this.chunks.push(e.data);
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let i = 0;
    while (i < left.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const n = Math.min(left.length - i, chunk.length / 2 - this.offset);
      for (let k = 0, at = 2 * this.offset; k < n; ++k, at += 2) {
        left[i + k] = chunk[at];
        right[i + k] = chunk[at + 1];
      }
      i += n;
      this.offset += n;
      this.played += n;
      if (2 * this.offset >= chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    // The rest of the quantum stays as the output starts it: silent.
    if (++this.quanta >= REPORT_EVERY) {
      this.quanta = 0;
      this.port.postMessage(this.played);
    }
    return true;
  }
}

registerProcessor('zq-output', ZqOutput);
