// The page's sound output: plays the stereo chunks the page posts (interleaved floats at
// the context's rate) one after the other, silence when none is left, and tells the page
// every few render quanta how far it has got: the frames of the sound played (the clock
// that paces the emulation), the frames it has put out in all, and the frames of silence
// it put out because the sound ran short. On request it keeps a copy of what it puts out,
// for the page's tests. The sound begins once the page has queued as much as it asked for
// ({ prime: frames }), so that the first chunks, which come while the run gets going, do
// not run short.
'use strict';

const REPORT_EVERY = 4;  // render quanta (128 frames each)

class ZqOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;   // frames of chunks[0] already played
    this.played = 0;   // frames of the sound played
    this.output = 0;   // frames put out, silence included
    this.short = 0;    // frames of silence put out after the sound had begun
    this.quanta = 0;
    this.queued = 0;   // frames posted and not yet played
    this.prime = 0;    // frames to be queued before the sound begins
    this.copy = null;  // { start, left, right, at } while a copy is kept
    this.port.onmessage = (e) => {
      if (e.data instanceof Float32Array) {
        this.chunks.push(e.data);
        this.queued += e.data.length / 2;
      } else if (e.data.prime !== undefined) {
        this.prime = e.data.prime;
      } else if (e.data.copy) {
        this.copy = { start: -1, left: new Float32Array(e.data.copy), right: new Float32Array(e.data.copy), at: 0 };
      }
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let i = 0;
    const waiting = this.played === 0 && this.queued < this.prime;
    while (!waiting && i < left.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const n = Math.min(left.length - i, chunk.length / 2 - this.offset);
      for (let k = 0, at = 2 * this.offset; k < n; ++k, at += 2) {
        left[i + k] = chunk[at];
        right[i + k] = chunk[at + 1];
      }
      i += n;
      this.offset += n;
      this.played += n;
      this.queued -= n;
      if (2 * this.offset >= chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    // The rest of the quantum stays as the output starts it: silent.
    if (this.played > 0) this.short += left.length - i;
    if (this.copy) this.keep(left, right);
    this.output += left.length;
    if (++this.quanta >= REPORT_EVERY) {
      this.quanta = 0;
      this.port.postMessage({ played: this.played, output: this.output, short: this.short });
    }
    return true;
  }

  keep(left, right) {
    const copy = this.copy;
    if (copy.start < 0) copy.start = this.output;
    const n = Math.min(left.length, copy.left.length - copy.at);
    copy.left.set(left.subarray(0, n), copy.at);
    copy.right.set(right.subarray(0, n), copy.at);
    copy.at += n;
    if (copy.at === copy.left.length) {
      this.port.postMessage({ copy: { start: copy.start, left: copy.left, right: copy.right } },
                            [copy.left.buffer, copy.right.buffer]);
      this.copy = null;
    }
  }
}

registerProcessor('zq-output', ZqOutput);
