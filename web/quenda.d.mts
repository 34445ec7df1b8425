// Types of the quenda package (quenda.mjs, praat.mjs).

export declare const codes: Readonly<{
  OK: 0; INVALID_ARGUMENT: -1; NO_MEMORY: -2; IO: -3; BAD_DATABASE: -4; UNSUPPORTED: -5; BAD_INPUT: -6;
  MISSING_DIPHONE: -7; OUTPUT: -8; UNAVAILABLE: -9;
}>;
export declare const details: Readonly<Record<string, number>>;
export declare const severities: Readonly<{ NOTICE: 0; WARNING: 1; ERROR: 2 }>;
export declare const formats: Readonly<{ raw: 0; wav: 1; au: 2; aif: 3; aiff: 4 }>;
export declare const isNode: boolean;

/** One diagnostic of the library: a warning, a failure or a notice. */
export interface Diagnostic {
  code: number;
  detail: number;
  severity: number;
  fatal: boolean;
  message: string;
  left?: string;
  right?: string;
  line?: string;
  file?: string;
}

/** A failure: the library's code, detail and message. */
export declare class QuendaError extends Error {
  code: number;
  detail: number;
  diagnostic: Diagnostic | null;
  messages: Diagnostic[];
}

export interface InitOptions {
  /** true (default): the engine with the English front end; false: the engine alone. */
  text?: boolean;
  /** URL of the folder holding quenda-*.mjs and .wasm (default: dist/ beside quenda.mjs). */
  base?: string | URL;
}
/** Loads the WebAssembly module once (Voice.load calls it). */
export declare function init(options?: InitOptions): Promise<unknown>;

export interface VoiceOptions {
  name?: string;
  /** Phoneme renames and clones, as quenda -R and -C: "a A b B" or [["a", "A"], ["b", "B"]]. */
  rename?: string | [string, string][];
  clone?: string | [string, string][];
  cacheBytes?: number;
  onProgress?: (received: number, total: number) => void;
  text?: boolean;
}

export declare class Voice {
  /** A URL (in Node also a file name), an ArrayBuffer or a typed array of a voice database. */
  static load(source: string | URL | ArrayBuffer | ArrayBufferView, options?: VoiceOptions): Promise<Voice>;
  readonly name: string;
  readonly size: number;
  readonly rate: number;
  readonly period: number;
  readonly coding: number;
  readonly version: string;
  readonly silence: string;
  readonly info: string[];
  readonly phonemes: string[];
  readonly diphoneCount: number;
  readonly warnings: Diagnostic[];
  hasDiphone(left: string, right: string): boolean;
  close(): void;
}

export interface SynthOptions {
  volume?: number;
  pitchRatio?: number;
  timeRatio?: number;
  smoothing?: boolean;
  missingAsSilence?: boolean;
  outputRate?: number;
  comment?: string | null;
  flush?: string | null;
  /** The text front end's time ratio, mean pitch (0: the voice's) and range, as quenda-say's. */
  rate?: number;
  pitch?: number;
  range?: number;
}

export interface PhoneRecord {
  name: string;
  /** milliseconds */
  duration: number;
  /** [percent, hz] pairs */
  points?: [number, number][];
  word?: string | null;
  flush?: boolean;
}

export interface DiphoneEvent {
  type: 'diphone';
  left: string;
  right: string;
  firstSample: number;
  boundarySample: number;
  sampleCount: number;
  markCount: number;
}
export interface Phone { type: 'phone'; name: string; start: number; end: number; duration?: number; points?: [number, number][] }
export interface Word { type: 'word'; text: string; start: number; end: number; phones?: number[]; textOffset?: number; textLength?: number }
export interface Mark { type: 'mark'; name: string; sample: number }
export interface Sentence { type: 'sentence'; start: number; end: number; textOffset: number; textLength: number }

export interface SpeakOptions {
  type?: 'text' | 'ssml' | 'pho' | 'phones';
  /** Speak on this synthesizer, its output going on from the last call (default: a fresh run each call). */
  continuous?: boolean;
  /** SSML: speak malformed markup with its tags dropped, after a warning. */
  lenient?: boolean;
}

export interface Block {
  samples: Int16Array;
  events: DiphoneEvent[];
  phones: Phone[];
  words: Word[];
  marks?: Mark[];
  pho: string;
  start: number;
  warnings: Diagnostic[];
}

export interface SpeakResult {
  samples: Int16Array;
  rate: number;
  events: DiphoneEvent[];
  phones: Phone[];
  words: Word[];
  marks: Mark[];
  sentences?: Sentence[];
  pho: string;
  warnings: Diagnostic[];
}

export declare class Synth {
  constructor(voice: Voice, options?: SynthOptions);
  readonly voice: Voice;
  readonly options: Required<SynthOptions>;
  readonly rate: number;
  readonly outputRate: number;
  readonly position: number;
  speak(input: string | PhoneRecord[], options?: SpeakOptions): SpeakResult;
  stream(input: string | PhoneRecord[], options?: SpeakOptions): Generator<Block, void, void>;
  /** Pushed pho text on this synthesizer: begin, any number of pieces, end. */
  beginPho(): { samples: Int16Array; events: DiphoneEvent[]; warnings: Diagnostic[] };
  pushPho(text: string): { samples: Int16Array; events: DiphoneEvent[]; warnings: Diagnostic[] };
  endPho(): { samples: Int16Array; events: DiphoneEvent[]; warnings: Diagnostic[] };
  /** The pho text of each sentence of English text, as quenda-say writes it. */
  textToPho(text: string): { sentences: string[]; warnings: Diagnostic[] };
  free(): void;
}

export declare function parsePho(pho: string, comment?: string, flush?: string): Required<PhoneRecord>[];
export declare function phonesToPho(phones: PhoneRecord[]): string;
/** The bytes of an audio file as the quenda program writes it. */
export declare function encodeAudio(samples: Int16Array, rate: number, format?: keyof typeof formats | number): Uint8Array;
/** As quenda-pho labels PHO --voice VOICE --format textgrid. */
export declare function labelsTextGrid(result: SpeakResult): string;
/** As quenda-pho to-textgrid PHO --pitch-out PITCHTIER. */
export declare function phoPitchTier(pho: string): string;
export declare function formatFloat(value: number): string;
export declare function formatTime(value: number): string;
