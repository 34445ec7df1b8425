// The page: speaks what is typed, shows it (waveform, spectrogram, pitch
// with phone and word labels), lets the pitch points and phone lengths be
// reshaped by hand, re-making the audio on each change.
import { Voice, Synth, parsePho, phonesToPho, encodeAudio, labelsTextGrid, phoPitchTier, QuendaError } from '../quenda.mjs';
import { Player } from '../player.mjs';

const $ = (id) => document.getElementById(id);
const ui = {
  form: $('speak-form'), mode: $('mode'), voice: $('voice'), input: $('input'), speak: $('speak'),
  play: $('play'), stop: $('stop'), asYouType: $('as-you-type'), status: $('status'), error: $('error'),
  wave: $('wave'), spectrogram: $('spectrogram'), pitch: $('pitchview'), pitchFocus: $('pitch-focus'),
  now: $('now'), pho: $('pho'), phones: document.querySelector('#phones tbody'),
  rate: $('rate'), pitchHz: $('pitch'), range: $('range'),
  dl: { wav: $('dl-wav'), pho: $('dl-pho'), textgrid: $('dl-textgrid'), pitchtier: $('dl-pitchtier') },
};

const SAMPLES = {
  text: 'Quenda speaks text. Drag the pitch points to change the melody!',
  ssml: '<speak>Hello <mark name="pause"/><break time="300ms"/> <prosody pitch="+30%">world</prosody>.</speak>',
  pho: '_ 100\nhh 80 (50,120)\nax 60\nl 80 (50,110)\now 200 (20,130) (80,90)\n_ 200\n',
};

const state = {
  voice: null, voiceName: '', voiceFile: '',
  synth: null,      // pho input: a missing diphone is an error
  lenient: null,    // text: a missing diphone is silence, as quenda-say
  result: null,     // the last speak: samples, phones, words...
  records: [],      // the phones being edited: {name, duration, points, word, flush}
  lenientRecords: false,
  header: '',       // first comment line of a text's pho download
  edited: false,
  selected: null,   // {phone, point} of the keyboard's focus
  playing: -1,      // sample being played, -1 when silent
  player: new Player(),
  views: {},
};

// ---- Status and errors --------------------------------------------------
function say(text) { ui.status.textContent = text; }
function fail(e) {
  const text = e instanceof QuendaError ? `${e.message} (code ${e.code})` : String(e && e.message || e);
  ui.error.textContent = text;
  ui.error.hidden = false;
  if (!(e instanceof QuendaError)) console.error(e);
}
function clearError() { ui.error.hidden = true; ui.error.textContent = ''; }

// ---- Voices -------------------------------------------------------------
async function listVoices() {
  let list = [];
  try {
    const r = await fetch('../dist/voices/index.json');
    if (r.ok) list = await r.json();
  } catch { /* the built-in list below */ }
  if (!list.length) list = [{ file: 'kal16-coded', label: 'kal16, coded (small download)' }, { file: 'kal16', label: 'kal16' }];
  ui.voice.innerHTML = '';
  for (const v of list) {
    const o = document.createElement('option');
    o.value = v.file;
    o.textContent = v.label + (v.size ? ` — ${(v.size / 1e6).toFixed(1)} MB` : '');
    ui.voice.append(o);
  }
}

async function loadVoice(file) {
  say(`Loading the voice ${file}…`);
  const t0 = performance.now();
  const voice = await Voice.load(`../dist/voices/${file}`, {
    onProgress: (got, total) => say(`Loading the voice ${file}: ${total ? Math.round(100 * got / total) + '%' : (got / 1e6).toFixed(1) + ' MB'}`),
  });
  if (state.voice) state.voice.close();
  state.voice = voice;
  state.voiceFile = file;
  makeSynths();
  say(`Voice ${file} ready (${(voice.size / 1e6).toFixed(1)} MB, ${voice.rate} Hz) in ${Math.round(performance.now() - t0)} ms.`);
}

function makeSynths() {
  if (state.synth) state.synth.free();
  if (state.lenient) state.lenient.free();
  const o = { rate: Number(ui.rate.value), pitch: Number(ui.pitchHz.value), range: Number(ui.range.value) };
  state.synth = new Synth(state.voice, o);
  state.lenient = new Synth(state.voice, { ...o, missingAsSilence: true });
}

// ---- Speaking -----------------------------------------------------------
let speakSerial = 0;
async function speak({ play = true } = {}) {
  clearError();
  const serial = ++speakSerial;
  const mode = ui.mode.value;
  const input = ui.input.value;
  const t0 = performance.now();
  try {
    const synth = mode === 'pho' ? state.synth : state.lenient;
    const type = mode;
    if (play) {
      ui.stop.disabled = false;
      let first = null;
      const done = state.player.play(synth, input, {
        type, startTime: t0,
        onBlock: () => { if (first === null) first = performance.now() - t0; },
        onMade: (r) => {
          if (serial !== speakSerial) return;
          adopt(r, mode);
          say(first === null ? 'Nothing to speak.' : `Spoke ${describe(r)}; first audio after ${first.toFixed(1)} ms.`);
        },
        onPosition: (s) => { if (serial === speakSerial) showPlaying(s); },
      });
      await done;
      if (serial === speakSerial) showPlaying(-1);
    } else {
      const r = synth.speak(input, { type });
      adopt(r, mode);
      say(`Made ${describe(r)} in ${(performance.now() - t0).toFixed(1)} ms.`);
    }
  } catch (e) {
    fail(e);
    say('Nothing spoken.');
  } finally {
    ui.stop.disabled = true;
  }
}

function describe(r) {
  return `${(r.samples.length / r.rate).toFixed(2)} s, ${r.phones.length} phones, ${r.words.length} words`;
}

// A fresh result: its phones become the records being edited.
function adopt(result, mode) {
  state.result = result;
  // SSML comes with phones but no pho text: shown, not reshaped.
  state.records = mode === 'ssml'
    ? result.phones.map((p) => ({ name: p.name, duration: (p.end - p.start) / result.rate * 1000, points: [], word: null, flush: false }))
    : parsePho(result.pho);
  state.editable = mode !== 'ssml';
  ui.pitch.setAttribute('aria-readonly', state.editable ? 'false' : 'true');
  state.lenientRecords = mode !== 'pho';
  state.header = mode !== 'text' ? '' :
    `; pho text of quenda-say: speak it with quenda ${state.voiceFile} FILE.pho OUT.wav\n`;
  state.edited = false;
  state.originalPho = result.pho;
  state.selected = null;
  for (const b of Object.values(ui.dl)) b.disabled = false;
  // SSML has no pho text to download, nor pitch points on its timeline.
  ui.dl.pho.disabled = ui.dl.pitchtier.disabled = mode === 'ssml';
  ui.play.disabled = false;
  refresh();
  buildTable();
}

// The records as pho text: a flush line after each sentence, as the front
// end writes it.
const recordsPho = () => phonesToPho(state.records);

// Re-makes the audio from the edited records.
function remake() {
  const synth = state.lenientRecords ? state.lenient : state.synth;
  const pho = recordsPho();
  try {
    const r = synth.speak(pho, { type: 'pho' });
    state.result = r;
    state.edited = true;
    refresh();
    clearError();
  } catch (e) { fail(e); }
}

// ---- Drawing ------------------------------------------------------------
const COLORS = { wave: '#1b5e8a', grid: '#d8d8d8', pitch: '#b3261e', point: '#b3261e', label: '#222',
  boundary: '#888', playing: 'rgba(255, 196, 0, 0.35)', selected: '#0b57d0', word: '#444' };

// At least 160 px a second, so that the labels stay readable on a narrow
// screen: the views then scroll sideways.
function sizeCanvas(c) {
  const ratio = window.devicePixelRatio || 1;
  const seconds = state.result ? state.result.samples.length / state.result.rate : 0;
  const want = Math.max(c.parentElement.clientWidth - 2, Math.round(seconds * 160));
  if (c.clientWidth !== want) c.style.width = want + 'px';
  const w = want;
  const h = Number(c.getAttribute('height'));
  if (c.width !== Math.round(w * ratio)) {
    c.width = Math.round(w * ratio);
    c.style.height = h + 'px';
    c.height = Math.round(h * ratio);
  }
  const ctx = c.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, w, h };
}

function refresh() {
  drawWave();
  drawSpectrogram();
  drawPitch();
  ui.pho.value = phoDownload();
  describeViews();
}

function xOf(sample, w) { return state.result ? sample / Math.max(1, state.result.samples.length) * w : 0; }

function drawPlayhead(ctx, w, h) {
  if (state.playing < 0) return;
  const x = xOf(state.playing, w);
  ctx.strokeStyle = '#000';
  ctx.lineWidth = 1;
  ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, h); ctx.stroke();
}

function drawWave() {
  const { ctx, w, h } = sizeCanvas(ui.wave);
  ctx.clearRect(0, 0, w, h);
  const r = state.result;
  if (!r) return;
  const s = r.samples;
  ctx.fillStyle = COLORS.wave;
  const mid = h / 2;
  for (let x = 0; x < w; ++x) {
    const a = Math.floor(x / w * s.length), b = Math.max(a + 1, Math.floor((x + 1) / w * s.length));
    let lo = 0, hi = 0;
    for (let i = a; i < b && i < s.length; ++i) { if (s[i] < lo) lo = s[i]; if (s[i] > hi) hi = s[i]; }
    ctx.fillRect(x, mid - hi / 32768 * mid, 1, Math.max(1, (hi - lo) / 32768 * mid));
  }
  drawBoundaries(ctx, w, h);
  drawPlayhead(ctx, w, h);
}

function drawBoundaries(ctx, w, h) {
  ctx.strokeStyle = COLORS.grid;
  ctx.lineWidth = 1;
  for (const p of state.result.phones) {
    const x = Math.round(xOf(p.end, w)) + 0.5;
    ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, h); ctx.stroke();
  }
}

// A wideband spectrogram (16 ms Hann window), dark where the energy is.
let spectrogramCache = null;
function drawSpectrogram() {
  const { ctx, w, h } = sizeCanvas(ui.spectrogram);
  ctx.clearRect(0, 0, w, h);
  const r = state.result;
  if (!r) return;
  const ratio = window.devicePixelRatio || 1;
  const W = ui.spectrogram.width, H = ui.spectrogram.height;
  if (!spectrogramCache || spectrogramCache.result !== r || spectrogramCache.W !== W) {
    spectrogramCache = { result: r, W, image: spectrogramImage(r, W, H) };
  }
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.putImageData(spectrogramCache.image, 0, 0);
  ctx.restore();
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.fillStyle = COLORS.label;
  ctx.font = '11px system-ui, sans-serif';
  ctx.fillText(`${r.rate / 2 / 1000} kHz`, 4, 12);
  drawPlayhead(ctx, w, h);
}

function spectrogramImage(r, W, H) {
  const N = 512, win = Math.round(r.rate * 0.016);
  const hann = new Float32Array(win).map((_, i) => 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (win - 1)));
  const re = new Float32Array(N), im = new Float32Array(N);
  const image = new ImageData(W, H);
  const s = r.samples;
  const columns = [];
  let max = -Infinity;
  for (let x = 0; x < W; ++x) {
    const centre = Math.floor((x + 0.5) / W * s.length);
    re.fill(0); im.fill(0);
    for (let i = 0; i < win; ++i) {
      const k = centre - (win >> 1) + i;
      // A light pre-emphasis, as phoneticians' spectrograms have.
      const v = k > 0 && k < s.length ? s[k] - 0.95 * s[k - 1] : 0;
      re[i] = v * hann[i];
    }
    fft(re, im);
    const col = new Float32Array(N / 2);
    for (let k = 0; k < N / 2; ++k) {
      col[k] = 10 * Math.log10(re[k] * re[k] + im[k] * im[k] + 1e-9);
      if (col[k] > max) max = col[k];
    }
    columns.push(col);
  }
  const floor = max - 60;
  for (let x = 0; x < W; ++x) {
    const col = columns[x];
    for (let y = 0; y < H; ++y) {
      const k = Math.min(N / 2 - 1, Math.floor((1 - y / H) * (N / 2)));
      const v = Math.max(0, Math.min(1, (col[k] - floor) / 60));
      const g = Math.round(255 * (1 - v));
      const o = 4 * (y * W + x);
      image.data[o] = g; image.data[o + 1] = g; image.data[o + 2] = g; image.data[o + 3] = 255;
    }
  }
  return image;
}

// In-place radix-2 FFT.
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) { [re[i], re[j]] = [re[j], re[i]]; [im[i], im[j]] = [im[j], im[i]]; }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const a = -2 * Math.PI / len, wr = Math.cos(a), wi = Math.sin(a);
    for (let i = 0; i < n; i += len) {
      let cr = 1, ci = 0;
      for (let k = 0; k < len / 2; ++k) {
        const ur = re[i + k], ui_ = im[i + k];
        const vr = re[i + k + len / 2] * cr - im[i + k + len / 2] * ci;
        const vi = re[i + k + len / 2] * ci + im[i + k + len / 2] * cr;
        re[i + k] = ur + vr; im[i + k] = ui_ + vi;
        re[i + k + len / 2] = ur - vr; im[i + k + len / 2] = ui_ - vi;
        const t = cr * wr - ci * wi; ci = cr * wi + ci * wr; cr = t;
      }
    }
  }
}

// The F0 the audio has, every 10 ms, for grey dots under the targets: the
// normalized autocorrelation's best lag over 60 to 400 Hz on a 30 ms window
// at half the rate, where it is voiced (a peak above 0.6) and not silent.
let f0Cache = null;
function measuredF0(r) {
  if (f0Cache && f0Cache.result === r) return f0Cache.points;
  const rate = r.rate / 2;
  const n = Math.floor(r.samples.length / 2);
  const x = new Float32Array(n);
  for (let i = 0; i < n; ++i) x[i] = (r.samples[2 * i] + r.samples[2 * i + 1]) / 2;
  const win = Math.round(rate * 0.03), hop = Math.round(rate * 0.01);
  const lo = Math.floor(rate / 400), hi = Math.ceil(rate / 60);
  const points = [];
  for (let a = 0; a + win + hi < n; a += hop) {
    let e0 = 0;
    for (let i = 0; i < win; ++i) e0 += x[a + i] * x[a + i];
    if (e0 / win < 200 * 200) continue;
    let best = 0, bestLag = 0;
    for (let lag = lo; lag <= hi; ++lag) {
      let c = 0, e1 = 0;
      for (let i = 0; i < win; ++i) { c += x[a + i] * x[a + i + lag]; e1 += x[a + i + lag] * x[a + i + lag]; }
      const v = c / Math.sqrt(e0 * e1 + 1e-9);
      if (v > best) { best = v; bestLag = lag; }
    }
    if (best > 0.6) points.push([(a + win / 2) * 2, rate / bestLag]);
  }
  f0Cache = { result: r, points };
  return points;
}

// The pitch panel: the targets of each phone joined by a line, the F0
// measured in the audio as grey dots, the phone and word labels under it.
const LABELS = 44;  // px for the two label rows
function pitchScale(h) {
  const hz = state.records.flatMap((p) => p.points.map((q) => q[1]));
  const lo = Math.max(40, Math.floor(((hz.length ? Math.min(...hz) : 80) - 30) / 10) * 10);
  const hi = Math.ceil(((hz.length ? Math.max(...hz) : 160) + 30) / 10) * 10;
  const top = 8, bottom = h - LABELS - 6;
  return { lo, hi, y: (f) => bottom - (f - lo) / (hi - lo) * (bottom - top), hz: (y) => lo + (bottom - y) / (bottom - top) * (hi - lo), top, bottom };
}

// Every pitch point's place: phone and point index, sample, x, y.
function pointPlaces(w, h) {
  const r = state.result;
  const sc = pitchScale(h);
  const out = [];
  if (!r || r.phones.length !== state.records.length) return out;
  state.records.forEach((rec, i) => {
    const ph = r.phones[i];
    rec.points.forEach(([pct, hz], j) => {
      const sample = ph.start + (ph.end - ph.start) * pct / 100;
      out.push({ phone: i, point: j, sample, x: xOf(sample, w), y: sc.y(hz), hz });
    });
  });
  return out;
}

function drawPitch() {
  const { ctx, w, h } = sizeCanvas(ui.pitch);
  ctx.clearRect(0, 0, w, h);
  const r = state.result;
  if (!r) return;
  const sc = pitchScale(h);
  ctx.font = '11px system-ui, sans-serif';
  // Grid and scale.
  ctx.strokeStyle = COLORS.grid; ctx.fillStyle = '#666'; ctx.lineWidth = 1;
  const step = sc.hi - sc.lo > 150 ? 50 : 20;
  for (let f = Math.ceil(sc.lo / step) * step; f <= sc.hi; f += step) {
    const y = Math.round(sc.y(f)) + 0.5;
    ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(w, y); ctx.stroke();
    ctx.fillText(`${f} Hz`, 2, y - 2);
  }
  // The phone being played.
  const playingPhone = state.playing >= 0 ? r.phones.findIndex((p) => state.playing >= p.start && state.playing < p.end) : -1;
  if (playingPhone >= 0) {
    const p = r.phones[playingPhone];
    ctx.fillStyle = COLORS.playing;
    ctx.fillRect(xOf(p.start, w), 0, xOf(p.end, w) - xOf(p.start, w), h);
  }
  // Boundaries and labels.
  const labelY = h - LABELS;
  ctx.strokeStyle = COLORS.boundary;
  r.phones.forEach((p, i) => {
    const x0 = xOf(p.start, w), x1 = xOf(p.end, w);
    const x = Math.round(x1) + 0.5;
    ctx.beginPath(); ctx.moveTo(x, sc.top); ctx.lineTo(x, h - LABELS / 2); ctx.stroke();
    ctx.fillStyle = i === playingPhone ? '#000' : COLORS.label;
    ctx.font = (i === playingPhone ? 'bold ' : '') + '12px system-ui, sans-serif';
    const label = p.name;
    const tw = ctx.measureText(label).width;
    if (tw < x1 - x0 + 4) ctx.fillText(label, (x0 + x1 - tw) / 2, labelY + 15);
  });
  ctx.strokeStyle = '#999';
  ctx.beginPath(); ctx.moveTo(0, labelY + 0.5); ctx.lineTo(w, labelY + 0.5); ctx.moveTo(0, h - LABELS / 2 + 0.5); ctx.lineTo(w, h - LABELS / 2 + 0.5); ctx.stroke();
  ctx.font = 'italic 12px system-ui, sans-serif';
  for (const word of r.words) {
    const x0 = xOf(word.start, w), x1 = xOf(word.end, w);
    ctx.fillStyle = COLORS.word;
    const tw = ctx.measureText(word.text).width;
    ctx.fillText(tw < x1 - x0 + 8 ? word.text : word.text.slice(0, Math.max(1, Math.floor((x1 - x0) / 7))), x0 + Math.max(1, (x1 - x0 - tw) / 2), h - 6);
    ctx.strokeStyle = '#bbb';
    ctx.beginPath(); ctx.moveTo(Math.round(x1) + 0.5, h - LABELS / 2); ctx.lineTo(Math.round(x1) + 0.5, h); ctx.stroke();
  }
  // SSML marks: a flag at their sample.
  for (const m of r.marks ?? []) {
    const x = Math.round(xOf(m.sample, w)) + 0.5;
    ctx.strokeStyle = '#0b57d0'; ctx.fillStyle = '#0b57d0'; ctx.lineWidth = 1;
    ctx.beginPath(); ctx.moveTo(x, sc.top); ctx.lineTo(x, labelY); ctx.stroke();
    ctx.font = '11px system-ui, sans-serif';
    ctx.fillText(m.name, x + 3, sc.top + 10);
  }
  // The contour: straight lines between the targets, as the engine joins them.
  const places = pointPlaces(w, h);
  ctx.strokeStyle = COLORS.pitch; ctx.lineWidth = 2;
  ctx.beginPath();
  places.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
  ctx.stroke();
  // The F0 measured (not while dragging: it is made once the drag ends).
  if (!drag) {
    ctx.fillStyle = 'rgba(0, 0, 0, 0.55)';
    for (const [sample, hz] of measuredF0(r)) {
      if (hz < sc.lo || hz > sc.hi) continue;
      ctx.fillRect(xOf(sample, w) - 1, sc.y(hz) - 1, 2, 2);
    }
  }
  for (const p of places) {
    const sel = state.selected && state.selected.phone === p.phone && state.selected.point === p.point;
    ctx.fillStyle = sel ? COLORS.selected : COLORS.point;
    ctx.beginPath(); ctx.arc(p.x, p.y, sel ? 6 : 4.5, 0, 2 * Math.PI); ctx.fill();
    if (sel) { ctx.strokeStyle = COLORS.selected; ctx.lineWidth = 2; ctx.beginPath(); ctx.arc(p.x, p.y, 9, 0, 2 * Math.PI); ctx.stroke(); }
  }
  drawPlayhead(ctx, w, h);
}

function describeViews() {
  const r = state.result;
  const secs = (r.samples.length / r.rate).toFixed(2);
  const words = r.words.map((x) => x.text).join(' ');
  ui.wave.setAttribute('aria-label', `Waveform, ${secs} seconds`);
  ui.spectrogram.setAttribute('aria-label', `Spectrogram, ${secs} seconds, 0 to ${r.rate / 2} Hz`);
  ui.pitch.setAttribute('aria-label', `Pitch contour of ${r.phones.length} phones${words ? ': ' + words : ''}` +
    (state.editable ? '; editable' : ''));
}

function showPlaying(sample) {
  state.playing = sample;
  drawWave();
  drawPitch();
  // The spectrogram image stays; only its playhead moves.
  drawSpectrogram();
  const r = state.result;
  if (!r || sample < 0) { ui.now.textContent = ''; return; }
  const p = r.phones.find((x) => sample >= x.start && sample < x.end);
  const w = r.words.find((x) => sample >= x.start && sample < x.end);
  ui.now.textContent = p ? `▶ ${w ? w.text + ' · ' : ''}${p.name}` : '';
  highlightRow(p ? r.phones.indexOf(p) : -1);
}

// ---- Editing with the pointer ----------------------------------------------
let drag = null;
let pending = false;
function canvasPoint(e) {
  const b = ui.pitch.getBoundingClientRect();
  return { x: e.clientX - b.left, y: e.clientY - b.top, w: b.width, h: b.height };
}
function hitPoint(pt) {
  let best = null, bestD = 10;
  for (const p of pointPlaces(pt.w, pt.h)) {
    const d = Math.hypot(p.x - pt.x, p.y - pt.y);
    if (d < bestD) { best = p; bestD = d; }
  }
  return best;
}
function hitBoundary(pt) {
  const r = state.result;
  if (!r || r.phones.length !== state.records.length) return -1;
  let best = -1, bestD = 6;
  r.phones.forEach((p, i) => {
    const d = Math.abs(xOf(p.end, pt.w) - pt.x);
    if (d < bestD) { best = i; bestD = d; }
  });
  return best;
}
function phoneAt(pt) {
  const r = state.result;
  const sample = pt.x / pt.w * r.samples.length;
  return r.phones.findIndex((p) => sample >= p.start && sample < p.end);
}

// Re-made at most once a frame while dragging.
function scheduleRemake() {
  if (pending) return;
  pending = true;
  requestAnimationFrame(() => { pending = false; remake(); buildTable(); });
}

ui.pitch.addEventListener('pointerdown', (e) => {
  if (!state.result || !state.editable) return;
  const pt = canvasPoint(e);
  const hit = hitPoint(pt);
  if (hit && (e.button === 2 || e.shiftKey)) {
    removePoint(hit.phone, hit.point);
    e.preventDefault();
    return;
  }
  if (e.button !== 0) return;
  if (hit) {
    drag = { kind: 'point', phone: hit.phone, point: hit.point };
    state.selected = { phone: hit.phone, point: hit.point };
  } else {
    const b = hitBoundary(pt);
    if (b < 0) return;
    const ph = state.result.phones[b];
    drag = { kind: 'boundary', phone: b, start: ph.start };
  }
  drag.pointerId = e.pointerId;
  ui.pitch.setPointerCapture(e.pointerId);
  e.preventDefault();
});
ui.pitch.addEventListener('pointermove', (e) => {
  const pt = canvasPoint(e);
  if (!drag) {
    ui.pitch.style.cursor = hitPoint(pt) ? 'ns-resize' : hitBoundary(pt) >= 0 ? 'ew-resize' : 'default';
    return;
  }
  if (drag.kind === 'point') {
    const sc = pitchScaleFrozen(drag, pt.h);
    const hz = Math.max(20, Math.min(600, sc.hz(pt.y)));
    state.records[drag.phone].points[drag.point][1] = Math.round(hz * 10) / 10;
  } else {
    const ms = (pt.x / pt.w * state.result.samples.length - drag.start) / state.result.rate * 1000;
    state.records[drag.phone].duration = Math.max(5, Math.round(ms * 10) / 10);
  }
  scheduleRemake();
});
// The scale stays as it was when the drag began, so the point follows the pointer.
function pitchScaleFrozen(d, h) {
  if (!d.scale) d.scale = pitchScale(h);
  return d.scale;
}
function endDrag() {
  if (drag) ui.pitch.releasePointerCapture?.(drag.pointerId);
  if (!drag) return;
  drag = null;
  remake();
  buildTable();
  playCurrent();
}
ui.pitch.addEventListener('pointerup', endDrag);
ui.pitch.addEventListener('pointercancel', endDrag);
ui.pitch.addEventListener('contextmenu', (e) => { if (hitPoint(canvasPoint(e))) e.preventDefault(); });
ui.pitch.addEventListener('dblclick', (e) => {
  if (!state.result || !state.editable) return;
  const pt = canvasPoint(e);
  const i = phoneAt(pt);
  if (i < 0) return;
  const ph = state.result.phones[i];
  const pct = Math.round((pt.x / pt.w * state.result.samples.length - ph.start) / (ph.end - ph.start) * 1000) / 10;
  addPoint(i, pct, pitchScale(pt.h).hz(pt.y));
});

function addPoint(i, pct, hz) {
  const pts = state.records[i].points;
  pts.push([Math.max(0, Math.min(100, pct)), Math.round(hz * 10) / 10]);
  pts.sort((a, b) => a[0] - b[0]);
  state.selected = { phone: i, point: pts.findIndex((p) => p[0] === Math.max(0, Math.min(100, pct))) };
  remake(); buildTable(); playCurrent();
  announceSelected();
}
function removePoint(i, j) {
  state.records[i].points.splice(j, 1);
  state.selected = null;
  remake(); buildTable(); playCurrent();
  ui.pitchFocus.textContent = `Point removed from ${state.records[i].name}.`;
}

function playCurrent() {
  if (!state.result) return;
  state.player.playSamples(state.result.samples, state.result.rate, { onPosition: showPlaying })
    .then(() => showPlaying(-1)).catch(() => {});
}

// ---- Editing with the keyboard --------------------------------------------
function allPoints() {
  const out = [];
  state.records.forEach((r, i) => r.points.forEach((_, j) => out.push({ phone: i, point: j })));
  return out;
}
function announceSelected() {
  const s = state.selected;
  if (!s) return;
  const rec = state.records[s.phone];
  const [pct, hz] = rec.points[s.point];
  ui.pitchFocus.textContent = `${rec.name}${rec.word ? ' in ' + rec.word : ''}, ${rec.duration} ms: point at ${pct}% is ${hz} Hz`;
}
ui.pitch.addEventListener('keydown', (e) => {
  if (!state.result) return;
  if (!state.editable && e.key !== 'Enter' && e.key !== ' ') {
    ui.pitchFocus.textContent = 'SSML is shown, not reshaped: switch the input to pho text to edit.';
    return;
  }
  const pts = allPoints();
  let s = state.selected;
  let k = s ? pts.findIndex((p) => p.phone === s.phone && p.point === s.point) : -1;
  let changed = false;
  switch (e.key) {
    case 'ArrowRight': k = Math.min(pts.length - 1, k + 1); state.selected = pts[k] ?? null; break;
    case 'ArrowLeft': k = Math.max(0, k - 1); state.selected = pts[k] ?? null; break;
    case 'ArrowUp': case 'ArrowDown':
      if (!s) return;
      state.records[s.phone].points[s.point][1] = Math.round((state.records[s.phone].points[s.point][1] +
        (e.key === 'ArrowUp' ? 1 : -1) * (e.shiftKey ? 1 : 5)) * 10) / 10;
      changed = true; break;
    case '[': case ']':
      if (!s) return;
      state.records[s.phone].duration = Math.max(5, state.records[s.phone].duration + (e.key === ']' ? 10 : -10));
      changed = true; break;
    case 'Insert': case '+': {
      const i = s ? s.phone : 0;
      const last = state.records[i].points.at(-1);
      addPoint(i, last ? Math.min(100, last[0] + 25) : 50, last ? last[1] : 110);
      e.preventDefault();
      return;
    }
    case 'Delete': case 'Backspace':
      if (!s) return;
      removePoint(s.phone, s.point);
      e.preventDefault();
      return;
    case 'Enter': case ' ': playCurrent(); break;
    default: return;
  }
  e.preventDefault();
  if (changed) { remake(); buildTable(); } else drawPitch();
  announceSelected();
});
ui.pitch.addEventListener('keyup', (e) => {
  if (['ArrowUp', 'ArrowDown', '[', ']'].includes(e.key)) playCurrent();
});

// ---- The phone table: the same edits with form fields -----------------------
function buildTable() {
  const body = ui.phones;
  body.innerHTML = '';
  state.records.forEach((rec, i) => {
    const tr = document.createElement('tr');
    tr.dataset.index = i;
    const name = document.createElement('th'); name.scope = 'row'; name.textContent = rec.name;
    const word = document.createElement('td'); word.textContent = rec.word ?? '';
    const dur = document.createElement('td');
    const di = document.createElement('input');
    di.type = 'number'; di.min = '1'; di.step = '0.1'; di.value = rec.duration;
    di.setAttribute('aria-label', `Length of phone ${i + 1}, ${rec.name}, in ms`);
    di.readOnly = !state.editable;
    di.addEventListener('change', () => { const v = Number(di.value); if (v > 0) { rec.duration = v; remake(); playCurrent(); } });
    dur.append(di);
    const pts = document.createElement('td');
    const pi = document.createElement('input');
    pi.type = 'text'; pi.value = rec.points.map(([a, b]) => `(${a},${b})`).join(' ');
    pi.setAttribute('aria-label', `Pitch points of phone ${i + 1}, ${rec.name}, as (percent,Hz)`);
    pi.readOnly = !state.editable;
    pi.addEventListener('change', () => {
      const list = [...pi.value.matchAll(/\(\s*([-0-9.]+)\s*,\s*([-0-9.]+)\s*\)/g)].map((m) => [Number(m[1]), Number(m[2])]);
      rec.points = list; remake(); playCurrent();
    });
    pts.append(pi);
    tr.append(name, word, dur, pts);
    body.append(tr);
  });
}
let highlighted = -1;
function highlightRow(i) {
  if (i === highlighted) return;
  const rows = ui.phones.rows;
  if (rows[highlighted]) rows[highlighted].classList.remove('playing');
  if (rows[i]) rows[i].classList.add('playing');
  highlighted = i;
}

// ---- Downloads ------------------------------------------------------------
function phoDownload() {
  if (!state.result) return '';
  if (!state.edited) return state.header + state.originalPho;
  return state.header + recordsPho();
}
function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url; a.download = name;
  document.body.append(a); a.click(); a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
ui.dl.wav.addEventListener('click', () => download('quenda.wav', encodeAudio(state.result.samples, state.result.rate, 'wav'), 'audio/wav'));
ui.dl.pho.addEventListener('click', () => download('quenda.pho', phoDownload(), 'text/plain'));
// As quenda-pho labels PHO --voice VOICE --format textgrid, and quenda-pho
// to-textgrid PHO --pitch-out PITCHTIER, on the pho text downloaded.
ui.dl.textgrid.addEventListener('click', () => download('quenda.TextGrid', labelsTextGrid(state.result), 'text/plain'));
ui.dl.pitchtier.addEventListener('click', () => download('quenda.PitchTier', phoPitchTier(phoDownload()), 'text/plain'));

// ---- Wiring ---------------------------------------------------------------
ui.form.addEventListener('submit', (e) => { e.preventDefault(); speak(); });
ui.input.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); speak(); }
});
let typing = null;
ui.input.addEventListener('input', () => {
  if (!ui.asYouType.checked) return;
  clearTimeout(typing);
  typing = setTimeout(() => speak(), 400);
});
ui.mode.addEventListener('change', () => {
  const now = ui.input.value.trim();
  if (!now || Object.values(SAMPLES).some((x) => x.trim() === now)) ui.input.value = SAMPLES[ui.mode.value];
});
ui.voice.addEventListener('change', async () => {
  try { await loadVoice(ui.voice.value); await speak({ play: false }); } catch (e) { fail(e); }
});
for (const [el, out] of [[ui.rate, 'rate-out'], [ui.pitchHz, 'pitch-out'], [ui.range, 'range-out']]) {
  el.addEventListener('input', () => { $(out).textContent = el.value; });
  el.addEventListener('change', () => { makeSynths(); speak({ play: false }); });
}
ui.play.addEventListener('click', playCurrent);
// The audio worklet is made ready at the first gesture, so that the first
// speech does not wait for it.
for (const type of ['pointerdown', 'keydown']) {
  window.addEventListener(type, () => { if (state.voice) state.player.prepare(state.voice.rate).catch(() => {}); }, { once: true });
}
ui.stop.addEventListener('click', () => { state.player.stop(); showPlaying(-1); });
window.addEventListener('resize', () => { if (state.result) refresh(); });

// For tests and for scripts of one's own: the page's state and its calls.
window.quendaPage = {
  state,
  speak: (text, mode = 'text', play = false) => { ui.mode.value = mode; ui.input.value = text; return speak({ play }); },
  pointPosition(phone, point) {
    const b = ui.pitch.getBoundingClientRect();
    const p = pointPlaces(b.width, b.height).find((q) => q.phone === phone && q.point === point);
    return p && { x: b.left + p.x, y: b.top + p.y, sample: p.sample };
  },
  boundaryPosition(phone) {
    const b = ui.pitch.getBoundingClientRect();
    const p = state.result.phones[phone];
    return { x: b.left + xOf(p.end, b.width), y: b.top + b.height - LABELS - 20 };
  },
  pho: phoDownload,
  ready: null,
};

window.quendaPage.ready = (async () => {
  try {
    await listVoices();
    await loadVoice(ui.voice.value);
    await speak({ play: false });
    say(`Ready. ${ui.status.textContent}`);
  } catch (e) {
    fail(e);
  }
})();
