// A page's own use of the package, as its declarations allow: checked by
// tsc in node_test.mjs so that quenda.d.ts and player.d.ts stay in step.
import { Voice, Synth, QuendaError, codes, encodeAudio, labelsTextGrid } from '../../web/quenda.mjs';
import { Player } from '../../web/player.mjs';

export async function speakInPage(text: string): Promise<Uint8Array> {
  const voice = await Voice.load('dist/voices/kal16-coded', { onProgress: (got, total) => console.log(got, total) });
  const synth = new Synth(voice, { rate: 1.2, pitch: 110 });
  try {
    const r = synth.speak(text);
    for (const w of r.words) console.log(w.text, w.start / r.rate);
    const grid: string = labelsTextGrid(r);
    console.log(grid.length);
    const player = new Player();
    await player.play(synth, text, { onPosition: (s: number) => console.log(s) });
    return encodeAudio(r.samples, r.rate, 'wav');
  } catch (e) {
    if (e instanceof QuendaError && e.code === codes.BAD_INPUT) console.log(e.detail, e.message);
    throw e;
  } finally {
    synth.free();
    voice.close();
  }
}
