// A streaming player on an AudioWorklet: speech starts playing on the first
// block the synthesizer makes while later sentences are still being made.
//
//   const player = new Player();
//   await player.play(synth, 'Hello there. How are you?', { onPosition });

const WORKLET_URL = new URL('./player-worklet.js', import.meta.url);

export class Player {
  // context: an AudioContext to play on (default: one made at the first play
  // at the voice's rate, so no resampling is needed).
  constructor(context = null) {
    this.context = context;
    this.node = null;
    this._loaded = new WeakSet();
  }

  // Makes the context and loads the worklet ahead of the first play.
  async prepare(rate) {
    if (!this.context) this.context = new AudioContext({ sampleRate: rate });
    const ctx = this.context;
    if (!this._loaded.has(ctx)) {
      if (!this._loading) this._loading = ctx.audioWorklet.addModule(WORKLET_URL.href);
      await this._loading;
      this._loaded.add(ctx);
    }
    if (ctx.state === 'suspended') await ctx.resume();
    return ctx;
  }

  async _node(rate) {
    const ctx = await this.prepare(rate);
    this.stop();
    const node = new AudioWorkletNode(ctx, 'quenda-player', { numberOfInputs: 0, outputChannelCount: [1] });
    node.connect(ctx.destination);
    node.port.postMessage({ type: 'rate', rate });
    this.node = node;
    return node;
  }

  // Speaks input with synth (see Synth.stream) and plays it. Resolves with
  // the whole result once the last sample has played. options: the speak
  // options, onBlock(block) as each block is made, onPosition(sample) as
  // playing goes on, startTime (performance.now() of the request, for
  // firstAudioMs).
  async play(synth, input, options = {}) {
    const node = await this._node(synth.rate);
    const result = { samples: null, rate: synth.rate, events: [], phones: [], words: [], pho: '', warnings: [],
      firstAudioMs: null };
    const parts = [];
    const ended = new Promise((resolve) => {
      node.port.onmessage = (e) => {
        if (e.data.type === 'position' && options.onPosition) options.onPosition(e.data.sample);
        if (e.data.type === 'ended') resolve();
      };
    });
    const start = options.startTime ?? performance.now();
    for (const block of synth.stream(input, options)) {
      const f = new Float32Array(block.samples.length);
      for (let i = 0; i < f.length; ++i) f[i] = block.samples[i] / 32768;
      node.port.postMessage({ type: 'block', samples: f }, [f.buffer]);
      if (result.firstAudioMs === null && f.length) result.firstAudioMs = performance.now() - start;
      parts.push(block);
      if (options.onBlock) options.onBlock(block);
      // Lets the worklet start while the next block is made.
      await new Promise((r) => setTimeout(r, 0));
    }
    node.port.postMessage({ type: 'end' });
    const total = parts.reduce((n, p) => n + p.samples.length, 0);
    result.samples = new Int16Array(total);
    let at = 0;
    for (const p of parts) {
      result.samples.set(p.samples, at);
      at += p.samples.length;
      result.events.push(...p.events);
      result.phones.push(...p.phones);
      result.words.push(...p.words);
      result.pho += p.pho;
      result.warnings.push(...p.warnings);
    }
    if (options.onMade) options.onMade(result);
    await ended;
    return result;
  }

  // Plays samples already made (an Int16Array at rate).
  async playSamples(samples, rate, options = {}) {
    const node = await this._node(rate);
    const ended = new Promise((resolve) => {
      node.port.onmessage = (e) => {
        if (e.data.type === 'position' && options.onPosition) options.onPosition(e.data.sample);
        if (e.data.type === 'ended') resolve();
      };
    });
    const f = new Float32Array(samples.length);
    for (let i = 0; i < f.length; ++i) f[i] = samples[i] / 32768;
    node.port.postMessage({ type: 'block', samples: f }, [f.buffer]);
    node.port.postMessage({ type: 'end' });
    await ended;
  }

  stop() {
    if (this.node) {
      this.node.port.postMessage({ type: 'stop' });
      this.node.disconnect();
      this.node = null;
    }
  }
}
