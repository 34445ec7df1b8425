// The AudioWorklet side of the streaming player: plays the blocks it is
// sent, in order, as soon as the first arrives, at the context's rate
// (linear interpolation from the voice's rate when they differ), and reports
// how far it has played, in the voice's samples.
class QuendaPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.at = 0;          // position in the first block, in source samples
    this.played = 0;      // source samples played
    this.ended = false;   // no more blocks will come
    this.step = 1;
    this.frames = 0;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'block') this.blocks.push(m.samples);
      else if (m.type === 'end') this.ended = true;
      else if (m.type === 'rate') this.step = m.rate / sampleRate;
      else if (m.type === 'stop') { this.blocks = []; this.ended = true; }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let i = 0; i < out.length; ++i) {
      const b = this.blocks[0];
      if (!b) { out[i] = 0; continue; }
      const k = Math.floor(this.at);
      const f = this.at - k;
      const next = k + 1 < b.length ? b[k + 1] : (this.blocks[1] ? this.blocks[1][0] : 0);
      out[i] = b[k] * (1 - f) + next * f;
      this.at += this.step;
      while (this.blocks[0] && this.at >= this.blocks[0].length) {
        this.at -= this.blocks[0].length;
        this.played += this.blocks[0].length;
        this.blocks.shift();
      }
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    if (++this.frames % 4 === 0 || (this.ended && this.blocks.length === 0)) {
      this.port.postMessage({ type: 'position', sample: this.played + Math.floor(this.at) });
    }
    if (this.ended && this.blocks.length === 0) {
      this.port.postMessage({ type: 'ended', sample: this.played });
      return false;
    }
    return true;
  }
}

registerProcessor('quenda-player', QuendaPlayer);
