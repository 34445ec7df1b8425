// Quenda in JavaScript: the C library built for WebAssembly, in browsers,
// workers and Node. Voice.load opens a voice database, a Synth speaks pho
// text, phones, English text or SSML into 16-bit samples with their events.
//
//   import { Voice, Synth } from 'quenda';
//   const voice = await Voice.load('voices/kal16-coded');
//   const synth = new Synth(voice);
//   const { samples, rate, phones, words } = synth.speak('Hello world.');

import { parsePho } from './pho.mjs';

export { parsePho };

// The library's codes (include/quenda/quenda_types.h): what every failing
// call returns; the detail of a diagnostic tells the exact cause.
export const codes = Object.freeze({
  OK: 0, INVALID_ARGUMENT: -1, NO_MEMORY: -2, IO: -3, BAD_DATABASE: -4, UNSUPPORTED: -5, BAD_INPUT: -6,
  MISSING_DIPHONE: -7, OUTPUT: -8, UNAVAILABLE: -9,
});
export const details = Object.freeze({
  NONE: 0, ARGUMENT: 1, STATE: 2, MAPPED_TWICE: 3, STRUCT_SIZE: 4, MEMORY: 10, FILE: 20, READ: 21, MAGIC: 30,
  SILENCE: 31, INFO: 32, PERIOD: 33, INDEX: 34, CODEBOOK: 35, PHONE_SIZE: 36, SMOOTH: 37, OLD_DATABASE: 38,
  VERSION: 40, CODING: 41, LINE: 50, PITCH_PAIR: 51, PITCH_MARKS: 52, NO_PITCH: 53, SATURATION: 54,
  SSML: 55, SSML_VALUE: 56, LEXICON: 57, UNKNOWN_DIPHONE: 60, UNKNOWN_PHONE: 61, SINK: 70, STOPPED: 71, FLUSHED: 80,
});
export const severities = Object.freeze({ NOTICE: 0, WARNING: 1, ERROR: 2 });

export const formats = Object.freeze({ raw: 0, wav: 1, au: 2, aif: 3, aiff: 4 });

const isNode = typeof process === 'object' && !!(process.versions && process.versions.node) &&
  typeof window === 'undefined';

// A failure of the library: code is its negative code, detail the cause,
// message the library's own message (the text the quenda program prints),
// diagnostic its whole record and messages every diagnostic of the call.
export class QuendaError extends Error {
  constructor(code, message, messages = [], diagnostic = null) {
    super(message);
    this.name = 'QuendaError';
    this.code = code;
    this.detail = diagnostic ? diagnostic.detail : details.NONE;
    this.diagnostic = diagnostic;
    this.messages = messages;
  }
}

// ---- The module ---------------------------------------------------------
let loading = null;
let loadedOptions = null;

// Loads the WebAssembly module once: { text: true } (the default) the engine
// with the English front end, { text: false } the engine alone (pho text and
// phones only; a smaller download). base: the URL of the folder that holds
// quenda-*.mjs and .wasm (default: dist/ beside this file).
export function init(options = {}) {
  if (loading) return loading;
  loadedOptions = { text: options.text !== false, base: options.base };
  loading = (async () => {
    const name = loadedOptions.text ? 'quenda-text' : 'quenda-engine';
    const base = loadedOptions.base ? new URL(loadedOptions.base, globalThis.location?.href)
      : new URL('./dist/', import.meta.url);
    const { default: factory } = await import(new URL(`${name}.mjs`, base).href);
    const wasmUrl = new URL(`${name}.wasm`, base);
    const moduleOptions = { locateFile: () => wasmUrl.href };
    if (isNode) {
      const { readFile } = await import('node:fs/promises');
      const { createRequire } = await import('node:module');
      const { fileURLToPath } = await import('node:url');
      moduleOptions.wasmBinary = await readFile(wasmUrl);
      moduleOptions.nodeRequire = createRequire(import.meta.url);
      moduleOptions.nodeDirname = fileURLToPath(base);
    } else if (typeof WebAssembly.instantiateStreaming === 'function') {
      // Compiled while it downloads; a server that does not call it
      // application/wasm gets it compiled once downloaded.
      moduleOptions.instantiateWasm = (imports, done) => {
        const url = wasmUrl.href;
        WebAssembly.instantiateStreaming(fetch(url, { credentials: 'same-origin' }), imports)
          .catch(() => fetch(url, { credentials: 'same-origin' }).then((r) => r.arrayBuffer())
            .then((bytes) => WebAssembly.instantiate(bytes, imports)))
          .then((r) => done(r.instance, r.module));
        return {};
      };
    }
    module_ = await factory(moduleOptions);
    return module_;
  })();
  return loading;
}

let module_ = null;
function moduleNow() {
  if (!module_) throw new Error('quenda: call await init() (or Voice.load) first');
  return module_;
}
const ready = (options) => init(options);

// ---- Strings and records from the module --------------------------------
function withString(M, text, fn) {
  const n = M.lengthBytesUTF8(text);
  const p = M._malloc(n + 1);
  try {
    M.stringToUTF8(text, p, n + 1);
    return fn(p, n);
  } finally {
    M._free(p);
  }
}

function withBytes(M, bytes, fn) {
  const p = M._malloc(bytes.length || 1);
  try {
    M.HEAPU8.set(bytes, p);
    return fn(p, bytes.length);
  } finally {
    M._free(p);
  }
}

// Diagnostics: records of fields separated by \x1f, each ended by \x1e.
function parseLog(text) {
  if (!text) return [];
  return text.split('\x1e').filter((r) => r.length > 0).map((r) => {
    const [code, detail, severity, message, left, right, line, file] = r.split('\x1f');
    const d = { code: Number(code), detail: Number(detail), severity: Number(severity), message };
    if (left) d.left = left;
    if (right) d.right = right;
    if (line) d.line = line;
    if (file) d.file = file;
    d.fatal = d.severity === severities.ERROR;
    return d;
  });
}

function failure(M, code, messages) {
  const fatal = messages.filter((m) => m.fatal);
  const last = fatal.length ? fatal[fatal.length - 1] : null;
  const message = last ? last.message : M.UTF8ToString(M._qw_strerror(code));
  return new QuendaError(code, message.replace(/\n$/, ''), messages, last);
}

// ---- Voices -------------------------------------------------------------
async function fetchBytes(url, onProgress) {
  if (isNode && !/^https?:/.test(String(url))) {
    const { readFile } = await import('node:fs/promises');
    const path = String(url).startsWith('file:') ? new URL(url) : url;
    return new Uint8Array(await readFile(path));
  }
  const response = await fetch(url);
  if (!response.ok) throw new QuendaError(codes.IO, `cannot fetch ${url}: ${response.status}`);
  const total = Number(response.headers.get('content-length')) || 0;
  if (!response.body || !onProgress) return new Uint8Array(await response.arrayBuffer());
  // Streamed, so that a page can show the download's progress.
  const reader = response.body.getReader();
  const chunks = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.length;
    onProgress(received, total);
  }
  const bytes = new Uint8Array(received);
  let at = 0;
  for (const c of chunks) { bytes.set(c, at); at += c.length; }
  return bytes;
}

export class Voice {
  // source: a URL (or, in Node, a file name), an ArrayBuffer or a typed
  // array. options: name (stands for the file in messages), rename and clone
  // (pairs of phoneme names, as the -R and -C lists: "a A b B" or
  // [["a","A"],["b","B"]]), cacheBytes, onProgress(received, total), and
  // text (false loads the module without the English front end).
  static async load(source, options = {}) {
    const M = await ready({ text: options.text });
    let bytes;
    let name = options.name;
    if (source instanceof ArrayBuffer) bytes = new Uint8Array(source);
    else if (ArrayBuffer.isView(source)) bytes = new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
    else {
      bytes = await fetchBytes(source, options.onProgress);
      name = name ?? String(source).split('/').pop();
    }
    return new Voice(M, bytes, name ?? 'voice', options);
  }

  constructor(M, bytes, name, options) {
    const pairs = (list) => {
      if (list == null) return '';
      const words = Array.isArray(list) ? list.flat() : String(list).split(/\s+/).filter(Boolean);
      if (words.length % 2 !== 0) throw new QuendaError(codes.INVALID_ARGUMENT, 'a rename or clone list needs pairs of phoneme names');
      return words.join(' ');
    };
    const rename = pairs(options.rename);
    const clone = pairs(options.clone);
    this._M = M;
    this._data = M._malloc(bytes.length || 1);
    M.HEAPU8.set(bytes, this._data);
    this._ptr = withString(M, name, (n) => withString(M, rename, (r) => withString(M, clone, (c) =>
      M._qw_voice_open(n, this._data, bytes.length, r, c, options.cacheBytes || 0))));
    const code = M._qw_voice_status(this._ptr);
    const messages = parseLog(M.UTF8ToString(M._qw_voice_log(this._ptr)));
    this.warnings = messages.filter((m) => !m.fatal);
    if (code < 0) {
      M._qw_voice_close(this._ptr);
      M._free(this._data);
      throw failure(M, code, messages);
    }
    const d = JSON.parse(M.UTF8ToString(M._qw_voice_describe(this._ptr)));
    this.name = name;
    this.size = bytes.length;
    this.rate = d.rate;
    this.period = d.period;
    this.coding = d.coding;
    this.version = d.version;
    this.silence = d.silence;
    this.info = d.info;
    this.phonemes = d.phonemes;
    this.diphoneCount = d.diphones;
    this.synths = new Set();
  }

  hasDiphone(left, right) {
    const M = this._M;
    return withString(M, left, (l) => withString(M, right, (r) => M._qw_voice_has_diphone(this._ptr, l, r))) === 1;
  }

  // Frees the voice; its synthesizers first.
  close() {
    if (!this._ptr) return;
    for (const s of this.synths) s.free();
    this._M._qw_voice_close(this._ptr);
    this._M._free(this._data);
    this._ptr = 0;
  }
}

// ---- Synthesizers -------------------------------------------------------
const SYNTH_DEFAULTS = {
  volume: 1, pitchRatio: 1, timeRatio: 1, smoothing: true, missingAsSilence: false, outputRate: 0,
  comment: null, flush: null,
  // For text and SSML: the front end's prosody, as quenda-say's options.
  rate: 1, pitch: 0, range: 12,
};

// Pho text of phone records {name, duration, points: [[percent, hz], ...]},
// with a comment line naming each word where the records carry one and a
// flush line after a record marked flush (values to 0.1, as the front end
// writes them).
export function phonesToPho(phones) {
  let out = '';
  let word = null;
  for (const p of phones) {
    if (p.word && p.word !== word) out += `; ${p.word}\n`;
    word = p.word ?? null;
    out += `${p.name} ${round(p.duration, 1)}`;
    for (const [percent, hz] of p.points ?? []) out += ` (${round(percent, 1)},${round(hz, 1)})`;
    out += '\n';
    if (p.flush) {
      out += '#\n';
      word = null;
    }
  }
  return out;
}
function round(x, digits) {
  const f = 10 ** digits;
  return String(Math.round(x * f) / f);
}

export class Synth {
  // options: volume, pitchRatio, timeRatio, smoothing, missingAsSilence,
  // outputRate (declared in headers only), comment, flush (as the quenda
  // program's -v -f -t -s -e -l -c -F); rate, pitch, range (the text front
  // end's, as quenda-say's).
  constructor(voice, options = {}) {
    const o = { ...SYNTH_DEFAULTS, ...options };
    const M = voice._M;
    this._M = M;
    this.voice = voice;
    this.options = o;
    this._ptr = withString(M, o.comment ?? '', (c) => withString(M, o.flush ?? '', (f) =>
      M._qw_synth_create(voice._ptr, o.volume, o.pitchRatio, o.timeRatio, o.smoothing ? 1 : 0,
        o.missingAsSilence ? 1 : 0, o.outputRate >>> 0, o.comment == null ? 0 : c, o.flush == null ? 0 : f)));
    const code = M._qw_synth_status(this._ptr);
    if (code < 0) {
      const messages = parseLog(M.UTF8ToString(M._qw_synth_log(this._ptr)));
      M._qw_synth_free(this._ptr);
      this._ptr = 0;
      throw failure(M, code, messages);
    }
    this.rate = voice.rate;
    this.outputRate = M._qw_synth_output_rate(this._ptr);
    voice.synths.add(this);
  }

  // Samples produced since the synthesizer was made.
  get position() { return this._M._qw_synth_position(this._ptr); }

  // Takes what the last call left in the module: samples, events, messages.
  _take(code, messages = []) {
    const M = this._M;
    const count = M._qw_synth_sample_count(this._ptr);
    const at = M._qw_synth_sample_data(this._ptr) >> 1;
    const samples = M.HEAP16.slice(at, at + count);
    const events = M.UTF8ToString(M._qw_synth_events(this._ptr)).split('\n').filter(Boolean).map(parseEvent);
    const log = messages.concat(parseLog(M.UTF8ToString(M._qw_synth_log(this._ptr))));
    M._qw_synth_clear(this._ptr);
    if (code < 0) {
      const e = failure(M, code, log);
      e.samples = samples;
      e.events = events;
      throw e;
    }
    return { samples, events, warnings: log.filter((m) => !m.fatal) };
  }

  // Pho text in pieces: begin, push (speaks every pass up to the last
  // complete flush line), end. Each returns the samples and events made.
  beginPho() { return this._take(this._M._qw_synth_begin_text(this._ptr)); }
  pushPho(text) {
    const M = this._M;
    return this._take(withString(M, text, (p, n) => M._qw_synth_push_text(this._ptr, p, n)));
  }
  endPho() { return this._take(this._M._qw_synth_end_text(this._ptr)); }

  // Phone records {name, duration (ms), points: [[percent, hz], ...]}.
  _speakPhones(phones) {
    const M = this._M;
    const names = phones.map((p) => p.name).join('\n');
    const durations = new Float32Array(phones.map((p) => p.duration));
    const counts = new Uint32Array(phones.map((p) => (p.points ?? []).length));
    const points = new Float32Array(phones.flatMap((p) => (p.points ?? []).flat()));
    const bytes = (a) => new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
    const code = withString(M, names, (n) => withBytes(M, bytes(durations), (d) => withBytes(M, bytes(counts),
      (c) => withBytes(M, bytes(points), (p) => M._qw_synth_speak_phones(this._ptr, n, d, c, p, phones.length)))));
    return this._take(code);
  }

  // The pho text of each sentence of English text, as quenda-say makes it.
  textToPho(text) {
    const M = this._M;
    if (!M._qw_text_available()) throw new QuendaError(codes.UNAVAILABLE, 'this module has no text front end (init({ text: true }))');
    const o = this.options;
    const code = withString(M, text, (p, n) => M._qw_text_sentences(this.voice._ptr, p, n, o.rate, o.pitch, o.range));
    const messages = parseLog(M.UTF8ToString(M._qw_text_log()));
    if (code < 0) throw failure(M, code, messages);
    const sentences = [];
    for (let i = 0, n = M._qw_text_count(); i < n; ++i) sentences.push(M.UTF8ToString(M._qw_text_pho(i)));
    return { sentences, warnings: messages };
  }

  // Speaks input and returns { samples (Int16Array), rate, events (the
  // diphones), phones, words, marks, pho, warnings }. input: English text
  // (type 'text', the default for a string), pho text ('pho'), SSML ('ssml',
  // or a string starting with "<speak"), or an array of phone records
  // ('phones'). Each call speaks as a fresh run of the quenda program does,
  // on a synthesizer of its own made with these options; { continuous: true }
  // speaks on this one, its output going on from the call before.
  speak(input, options = {}) {
    const parts = [];
    for (const part of this.stream(input, options)) parts.push(part);
    return joinParts(parts, this.rate);
  }

  // The same, a block at a time: yields { samples, events, phones, words,
  // pho, start, warnings } as each sentence (each flush pass of pho text) is
  // made.
  * stream(input, options = {}) {
    const type = options.type ?? inputType(input);
    let sentences;
    let warnings = [];
    if (type === 'phones') {
      sentences = null;
    } else if (type === 'pho') {
      sentences = splitPasses(String(input), this.options.flush ?? '#');
    } else if (type === 'text') {
      ({ sentences, warnings } = this.textToPho(String(input)));
    } else if (type === 'ssml') {
      yield this._ssml(String(input), options.lenient ?? false);
      return;
    } else {
      throw new QuendaError(codes.INVALID_ARGUMENT, `unknown input type ${type}`);
    }
    // Text is spoken as quenda-say speaks it: missing diphones as silence.
    const lenient = type === 'text' && !this.options.missingAsSilence;
    const synth = options.continuous && !lenient ? this
      : new Synth(this.voice, { ...this.options, missingAsSilence: this.options.missingAsSilence || lenient });
    try {
      const origin = synth.position;
      if (sentences === null) {
        const r = synth._speakPhones(input);
        yield block(r, phonesToPho(input), input.map((p) => ({ ...p, word: p.word ?? null })), synth, origin);
        return;
      }
      let r = synth.beginPho();
      for (let i = 0; i < sentences.length; ++i) {
        r = synth.pushPho(sentences[i]);
        if (i === 0) r.warnings = warnings.concat(r.warnings);
        yield block(r, sentences[i], parsePho(sentences[i], this.options.comment ?? ';', this.options.flush ?? '#'),
          synth, origin);
      }
      r = synth.endPho();
      if (r.samples.length || r.events.length || r.warnings.length) yield block(r, '', [], synth, origin);
    } finally {
      if (synth !== this) synth.free();
    }
  }

  // SSML through the library's text speaker, on one of its own: phones,
  // words, marks and sentences from its events.
  _ssml(input, lenient) {
    const M = this._M;
    if (!M._qw_text_available()) throw new QuendaError(codes.UNAVAILABLE, 'this module has no text front end (init({ text: true }))');
    const o = this.options;
    const speaker = { _M: M, _ptr: M._qw_speaker_create(this.voice._ptr, o.volume, o.pitchRatio, o.timeRatio,
      o.smoothing ? 1 : 0, o.rate, o.pitch, o.range, 2, lenient ? 1 : 0) };
    try {
      const status = M._qw_synth_status(speaker._ptr);
      if (status < 0) throw failure(M, status, parseLog(M.UTF8ToString(M._qw_synth_log(speaker._ptr))));
      const code = withString(M, input, (p, n) => M._qw_speaker_speak(speaker._ptr, p, n));
      const r = Synth.prototype._take.call(speaker, code);
      const diphones = r.events.filter((e) => e.type === 'diphone');
      const span = (e) => ({ start: e.firstSample, end: e.firstSample + e.sampleCount });
      return {
        samples: r.samples, events: diphones, start: 0, pho: '', warnings: r.warnings,
        phones: r.events.filter((e) => e.type === 'phone').map((e) => ({ type: 'phone', name: e.name, ...span(e) })),
        words: r.events.filter((e) => e.type === 'word').map((e) => ({ type: 'word', text: e.name, ...span(e),
          textOffset: e.textOffset, textLength: e.textLength })),
        marks: r.events.filter((e) => e.type === 'mark').map((e) => ({ type: 'mark', name: e.name, sample: e.firstSample })),
        sentences: r.events.filter((e) => e.type === 'sentence').map((e) => ({ type: 'sentence', ...span(e),
          textOffset: e.textOffset, textLength: e.textLength })),
      };
    } finally {
      M._qw_synth_free(speaker._ptr);
    }
  }

  free() {
    if (!this._ptr) return;
    this._M._qw_synth_free(this._ptr);
    this.voice.synths.delete(this);
    this._ptr = 0;
  }
}

const EVENT_TYPES = { 1: 'diphone', 2: 'phone', 3: 'word', 4: 'mark', 5: 'sentence' };
// An event line: type, left, right, first, boundary, count, marks, name,
// text offset, text length.
function parseEvent(line) {
  const [type, left, right, first, boundary, n, marks, name, offset, length] = line.split('\t');
  const t = EVENT_TYPES[type] ?? 'diphone';
  if (t === 'diphone') {
    return { type: t, left, right, firstSample: Number(first), boundarySample: Number(boundary),
      sampleCount: Number(n), markCount: Number(marks) };
  }
  const e = { type: t, name, firstSample: Number(first), sampleCount: Number(n) };
  if (t === 'word' || t === 'sentence') { e.textOffset = Number(offset); e.textLength = Number(length); }
  return e;
}

function inputType(input) {
  if (Array.isArray(input)) return 'phones';
  if (/^\s*(<\?xml[^>]*>\s*)?<speak[\s>]/.test(String(input))) return 'ssml';
  return 'text';
}

// Pho text cut after each flush line, so that each pass comes out as soon as
// it is made.
function splitPasses(pho, flush) {
  const lines = pho.split(/(?<=\n)/);
  const out = [];
  let current = '';
  for (const line of lines) {
    current += line;
    if (line.trim().startsWith(flush) && line.endsWith('\n')) { out.push(current); current = ''; }
  }
  if (current) out.push(current);
  return out.length ? out : [''];
}

// One block: the phones of the diphone events, in output samples, and the
// words of the pho text's comment lines.
function block(r, pho, phoList, synth, origin) {
  // Positions count from the synthesizer's creation; make them count from
  // this speak call's first sample.
  const events = r.events.map((e) => ({ ...e, firstSample: e.firstSample - origin, boundarySample: e.boundarySample - origin }));
  const start = synth.position - origin - r.samples.length;
  let phones = phonesOfEvents(events);
  // The engine opens an input with silent diphones of no length: not phones
  // of the input.
  if (phones.length !== phoList.length) phones = phones.filter((p) => p.end > p.start);
  // Pho lines and phone events line up one for one unless the engine
  // dropped or merged phones; words come from the lines only then.
  const words = [];
  if (phones.length === phoList.length) {
    phones.forEach((p, i) => {
      p.duration = phoList[i].duration;
      p.points = phoList[i].points;
      const w = phoList[i].word;
      if (!w) return;
      const last = words[words.length - 1];
      if (last && last.text === w && last.index === i - 1) { last.end = p.end; last.index = i; last.phones.push(i); }
      else words.push({ type: 'word', text: w, start: p.start, end: p.end, index: i, phones: [i] });
    });
  }
  return { samples: r.samples, events, phones, words: words.map(({ index, ...w }) => w), pho, start, warnings: r.warnings };
}

// Phones from diphone events: the right phone of a diphone starts at its
// boundary; a chain of diphones that do not follow each other starts anew.
function phonesOfEvents(events) {
  const phones = [];
  let prev = null;
  for (const e of events) {
    const continues = prev && prev.right === e.left && prev.firstSample + prev.sampleCount === e.firstSample;
    if (!continues) {
      if (prev) phones[phones.length - 1].end = prev.firstSample + prev.sampleCount;
      phones.push({ type: 'phone', name: e.left, start: e.firstSample, end: e.boundarySample });
    } else {
      phones[phones.length - 1].end = e.boundarySample;
    }
    phones.push({ type: 'phone', name: e.right, start: e.boundarySample, end: e.boundarySample });
    prev = e;
  }
  if (prev) phones[phones.length - 1].end = prev.firstSample + prev.sampleCount;
  return phones;
}

function joinParts(parts, rate) {
  const total = parts.reduce((n, p) => n + p.samples.length, 0);
  const samples = new Int16Array(total);
  let at = 0;
  const result = { samples, rate, events: [], phones: [], words: [], marks: [], pho: '', warnings: [] };
  for (const p of parts) {
    samples.set(p.samples, at);
    at += p.samples.length;
    result.events.push(...p.events);
    result.phones.push(...p.phones);
    result.words.push(...p.words);
    if (p.marks) result.marks.push(...p.marks);
    if (p.sentences) (result.sentences ??= []).push(...p.sentences);
    result.pho += p.pho;
    result.warnings.push(...p.warnings);
  }
  return result;
}

// ---- Audio files --------------------------------------------------------
// The bytes of an audio file of the samples, as the quenda program writes it:
// format 'wav', 'au', 'aif', 'aiff' or 'raw', header first.
export function encodeAudio(samples, rate, format = 'wav') {
  const M = moduleNow();
  const f = typeof format === 'number' ? format : formats[format];
  if (f === undefined) throw new QuendaError(codes.INVALID_ARGUMENT, `unknown audio format ${format}`);
  const header = M._malloc(64);
  let size;
  let bigEndian;
  let head;
  try {
    size = M._qw_format_header(f, samples.length, rate, header);
    head = M.HEAPU8.slice(header, header + Math.max(size, 0));
    bigEndian = M._qw_format_big_endian(f) === 1;
  } finally {
    M._free(header);
  }
  if (size < 0) throw new QuendaError(size, 'cannot make the audio header');
  const out = new Uint8Array(size + samples.length * 2);
  out.set(head, 0);
  const view = new DataView(out.buffer, size);
  for (let i = 0; i < samples.length; ++i) view.setInt16(2 * i, samples[i], !bigEndian);
  return out;
}

// Praat's TextGrid and PitchTier, as quenda-pho writes them.
export { labelsTextGrid, phoPitchTier, formatFloat, formatTime } from './praat.mjs';

export { isNode };
