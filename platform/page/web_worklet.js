// The sound card's output in the page's audio graph: the bytes the card played, unsigned 8-bit
// mono at the card's own rate, each held for its time at the context's rate, as the card's DAC
// holds it. Loaded by web.js as an AudioWorklet module.
//
// The program hands the bytes over in bursts, between its turns with the browser; a short queue
// evens them out. It starts when a little is queued, and is cut back when it has grown long (the
// program ran on while the page could not play), so that the sound stays close to the picture.

const START_SECONDS = 0.06; // queued before the first sample plays, and again after running dry
const MOST_SECONDS = 0.3; // more than this queued: the oldest goes, down to START_SECONDS

class CardOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = []; // [{rate, bytes}], oldest first
    this.at = 0; // position in the oldest chunk, in card samples
    this.queued = 0; // card samples not yet played
    this.rate = 0; // of the newest chunk
    this.waiting = true; // filling up before playing
    this.played = 0; // card samples played
    this.dry = 0; // times the queue ran dry while playing
    this.reported = 0;
    this.port.onmessage = (e) => {
      if (e.data.bytes) {
        this.chunks.push(e.data);
        this.queued += e.data.bytes.length;
        this.rate = e.data.rate;
      } else if (e.data.stop) {
        this.waiting = false; // nothing more comes: what is queued plays out
      }
    };
  }

  drop(samples) {
    while (samples > 0 && this.chunks.length) {
      const left = this.chunks[0].bytes.length - this.at;
      const n = Math.min(left, samples);
      this.at += n;
      this.queued -= n;
      samples -= n;
      if (this.at >= this.chunks[0].bytes.length) {
        this.at = 0;
        this.chunks.shift();
      }
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.rate > 0) {
      if (this.waiting && this.queued >= this.rate * START_SECONDS) this.waiting = false;
      if (this.queued > this.rate * MOST_SECONDS) this.drop(this.queued - this.rate * START_SECONDS);
    }
    for (let i = 0; i < out.length; ++i) {
      if (this.waiting || !this.chunks.length) {
        if (!this.waiting) {
          this.waiting = true;
          this.dry++;
        }
        out[i] = 0;
        continue;
      }
      const chunk = this.chunks[0];
      out[i] = (chunk.bytes[Math.floor(this.at)] - 128) / 128;
      const before = Math.floor(this.at);
      this.at += chunk.rate / sampleRate;
      const passed = Math.floor(this.at) - before;
      this.queued -= passed;
      this.played += passed;
      if (this.at >= chunk.bytes.length) {
        this.at -= chunk.bytes.length;
        this.chunks.shift();
      }
    }
    if (currentTime - this.reported >= 0.1) {
      this.reported = currentTime;
      this.port.postMessage({ played: this.played, queued: this.queued, dry: this.dry });
    }
    return true;
  }
}

registerProcessor("plovik-card", CardOutput);
