import type { Synth, SpeakOptions, SpeakResult, Block, PhoneRecord } from './quenda.mjs';

export interface PlayOptions extends SpeakOptions {
  onBlock?: (block: Block) => void;
  onMade?: (result: SpeakResult & { firstAudioMs: number | null }) => void;
  onPosition?: (sample: number) => void;
  startTime?: number;
}

/** A streaming player on an AudioWorklet. */
export declare class Player {
  constructor(context?: AudioContext | null);
  context: AudioContext | null;
  prepare(rate: number): Promise<AudioContext>;
  play(synth: Synth, input: string | PhoneRecord[], options?: PlayOptions): Promise<SpeakResult & { firstAudioMs: number | null }>;
  playSamples(samples: Int16Array, rate: number, options?: { onPosition?: (sample: number) => void }): Promise<void>;
  stop(): void;
}
