// The WebAssembly package measured in headless Chromium (Debian's
// chromium, driven by playwright-core) and in Node: engine speed in times
// real time, the delay from text to the first audio, the download sizes and
// the memory taken.
// usage: node bench/web_bench.mjs [--seconds S] [--json FILE]   (after make web-test)
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const SOURCE = new URL('..', import.meta.url).pathname;
const WEB = join(SOURCE, 'web');
const BUILD = process.env.QUENDA_BUILD_DIR ?? join(SOURCE, 'build');
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const seconds = Number(option('--seconds', '3'));
const { chromium } = createRequire(join(BUILD, 'web/npm/node_modules/x.js'))('playwright-core');

const SENTENCE = 'The birch canoe slid on the smooth planks.';
const examples = readdirSync(join(SOURCE, 'examples')).filter((f) => f.endsWith('.pho')).sort()
  .map((f) => readFileSync(join(SOURCE, 'examples', f), 'utf8'));

// The measurements, run in the page or in Node alike.
async function measure({ quendaUrl, voiceBase, examples, sentence, seconds }) {
  const { Voice, Synth } = await import(quendaUrl);
  const out = { speed: {}, firstAudio: {} };
  const t0 = performance.now();
  const voices = {};
  for (const name of ['kal16-coded', 'kal16']) {
    const start = performance.now();
    voices[name] = await Voice.load(`${voiceBase}${name}`);
    out[`load ${name} ms`] = performance.now() - start;
  }
  out['module and voices ms'] = performance.now() - t0;
  for (const [name, voice] of Object.entries(voices)) {
    const synth = new Synth(voice);
    let audio = 0, rounds = 0;
    const begin = performance.now();
    while (performance.now() - begin < seconds * 1000) {
      for (const pho of examples) audio += synth.speak(pho, { type: 'pho' }).samples.length;
      ++rounds;
    }
    const wall = (performance.now() - begin) / 1000;
    out.speed[name] = (audio / voice.rate) / wall;
    // Text to the first block of audio (the first sentence made): cold, then
    // the median of warm runs.
    const first = () => {
      const s = performance.now();
      const gen = synth.stream(sentence);
      const block = gen.next().value;
      const ms = performance.now() - s;
      gen.return();
      if (!block.samples.length) throw new Error('no audio');
      return ms;
    };
    const cold = first();
    const warm = [];
    for (let i = 0; i < 30; ++i) warm.push(first());
    warm.sort((a, b) => a - b);
    out.firstAudio[name] = { cold, median: warm[15], worst: warm[29] };
    synth.free();
  }
  const M = voices.kal16._M;
  out['wasm memory MB'] = M.HEAPU8.length / 1048576;
  if (globalThis.performance && performance.memory) out['JS heap MB'] = performance.memory.usedJSHeapSize / 1048576;
  return out;
}

function sizes() {
  const dist = join(WEB, 'dist');
  const size = (f) => statSync(join(dist, f)).size;
  const gz = (f) => gzipSync(readFileSync(join(dist, f)), { level: 9 }).length;
  const row = (what, files) => ({ what, bytes: files.reduce((n, f) => n + size(f), 0), gzip: files.reduce((n, f) => n + gz(f), 0) });
  const api = ['../quenda.mjs', '../pho.mjs', '../praat.mjs', '../player.mjs', '../player-worklet.js'];
  return [
    row('engine alone (quenda-engine.mjs + .wasm)', ['quenda-engine.mjs', 'quenda-engine.wasm']),
    row('engine + English front end (quenda-text.mjs + .wasm)', ['quenda-text.mjs', 'quenda-text.wasm']),
    row('the API\'s own scripts', api),
    row('voice kal16-coded', ['voices/kal16-coded']),
    row('voice kal16', ['voices/kal16']),
  ];
}

const server = spawn(process.execPath, [join(WEB, 'bin/serve.mjs'), '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const origin = await new Promise((resolve) => server.stdout.on('data', (d) => {
  const m = /(http:\/\/127\.0\.0\.1:\d+)/.exec(String(d));
  if (m) resolve(m[1]);
}));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--enable-precise-memory-info'] });
const page = await browser.newPage();
await page.goto(`${origin}/demo/index.html`);
const inputs = { examples, sentence: SENTENCE, seconds };
const inChromium = await page.evaluate(`(${measure.toString()})(${JSON.stringify({ ...inputs, quendaUrl: `${origin}/quenda.mjs`, voiceBase: `${origin}/dist/voices/` })})`);
await browser.close();
server.kill();
const inNode = await measure({ ...inputs, quendaUrl: join(WEB, 'quenda.mjs'), voiceBase: join(WEB, 'dist/voices/') });

const fmt = (x, d = 0) => x.toLocaleString('en-US', { maximumFractionDigits: d, minimumFractionDigits: d });
console.log('Quenda in WebAssembly (examples/*.pho; first audio: "' + SENTENCE + '")\n');
console.log('                                   Chromium        Node');
for (const v of ['kal16', 'kal16-coded']) {
  console.log(`engine speed, ${v.padEnd(12)}  ${fmt(inChromium.speed[v]).padStart(9)}x  ${fmt(inNode.speed[v]).padStart(9)}x  real time`);
}
for (const v of ['kal16', 'kal16-coded']) {
  const c = inChromium.firstAudio[v], n = inNode.firstAudio[v];
  console.log(`text to first audio, ${v.padEnd(12)} ${fmt(c.median, 2).padStart(6)} ms ${fmt(n.median, 2).padStart(8)} ms  (median of 30; cold ${fmt(c.cold, 1)} / ${fmt(n.cold, 1)} ms, worst ${fmt(c.worst, 2)} / ${fmt(n.worst, 2)} ms)`);
}
console.log(`module and both voices loaded   ${fmt(inChromium['module and voices ms']).padStart(6)} ms ${fmt(inNode['module and voices ms']).padStart(8)} ms`);
console.log(`WebAssembly memory              ${fmt(inChromium['wasm memory MB'], 1).padStart(6)} MB ${fmt(inNode['wasm memory MB'], 1).padStart(8)} MB  (both voices open)`);
if (inChromium['JS heap MB']) console.log(`JavaScript heap (Chromium)      ${fmt(inChromium['JS heap MB'], 1).padStart(6)} MB`);
console.log('\ndownloads                                              bytes      gzip -9');
const table = sizes();
for (const r of table) console.log(`${r.what.padEnd(52)} ${fmt(r.bytes).padStart(10)} ${fmt(r.gzip).padStart(10)}`);
const json = option('--json', null);
if (json) writeFileSync(json, JSON.stringify({ chromium: inChromium, node: inNode, sizes: table }, null, 2) + '\n');
