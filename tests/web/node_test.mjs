// The WebAssembly package in Node against the native library and programs:
// samples and events of every example and of the text sentences that
// quenda-say's pho text must reproduce; phone records; the failures' codes;
// audio files, Praat files; and the Node command lines beside the native
// ones, byte for byte. Run by ctest (web_node); exits 77 when web/dist is
// not built (make web).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SOURCE = process.env.QUENDA_SOURCE_DIR ?? new URL('../..', import.meta.url).pathname;
const BUILD = process.env.QUENDA_BUILD_DIR ?? join(SOURCE, 'build');
const QUENDA = process.env.QUENDA_BINARY ?? join(BUILD, 'quenda');
const SAY = process.env.QUENDA_SAY_BINARY ?? join(BUILD, 'tools/quenda-say/quenda-say');
const NATIVE = process.env.WEB_NATIVE ?? join(BUILD, 'tests/web/web_native');
const WEB = join(SOURCE, 'web');
const KAL16 = join(SOURCE, 'voices/kal16');
const CODED = join(WEB, 'dist/voices/kal16-coded');

if (!existsSync(join(WEB, 'dist/quenda-text.wasm')) || !existsSync(join(WEB, 'dist/quenda-cli.wasm'))) {
  console.log('web/dist is not built (make web): skipped');
  process.exit(77);
}
{
  const { staleBecauseOf } = await import('./fresh.mjs');
  const changed = staleBecauseOf(SOURCE, BUILD);
  if (changed) {
    console.error(`${changed}: run make web, then the tests again`);
    process.exit(1);
  }
}

const quenda = await import(join(WEB, 'quenda.mjs'));
const { Voice, Synth, QuendaError, codes, details, encodeAudio, labelsTextGrid, phoPitchTier, parsePho } = quenda;

const work = mkdtempSync(join(tmpdir(), 'quenda-web-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// The native answer: raw samples and the event lines.
function native(voice, kind, input) {
  const out = join(work, 'native.raw');
  const r = spawnSync(NATIVE, [voice, kind, input, out], { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.equal(r.status, 0, r.stderr);
  const bytes = readFileSync(out);
  return { samples: new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2), events: r.stdout };
}
const eventLines = (events) => events.map((e) =>
  `${e.left}\t${e.right}\t${e.firstSample}\t${e.boundarySample}\t${e.sampleCount}\t${e.markCount}\n`).join('');
function assertSame(result, expected, what) {
  assert.equal(result.samples.length, expected.samples.length, `${what}: sample count`);
  assert.ok(Buffer.from(result.samples.buffer, result.samples.byteOffset, result.samples.byteLength)
    .equals(Buffer.from(expected.samples.buffer, expected.samples.byteOffset, expected.samples.byteLength)),
  `${what}: samples differ`);
  assert.equal(eventLines(result.events), expected.events, `${what}: events differ`);
}

const voices = { kal16: await Voice.load(KAL16), 'kal16-coded': await Voice.load(CODED) };
const examples = readdirSync(join(SOURCE, 'examples')).filter((f) => f.endsWith('.pho')).sort();

test('every example, on the sampled and the coded voice, gives the native samples and events', () => {
  assert.ok(examples.length >= 5);
  for (const [name, voice] of Object.entries(voices)) {
    const synth = new Synth(voice);
    for (const f of examples) {
      const path = join(SOURCE, 'examples', f);
      const r = synth.speak(readFileSync(path, 'utf8'), { type: 'pho' });
      assertSame(r, native(voice === voices.kal16 ? KAL16 : CODED, 'pho', path), `${name} ${f}`);
      // Phones: one for each phone line, end to end.
      assert.equal(r.phones.length, parsePho(readFileSync(path, 'utf8')).length, `${name} ${f}: phones`);
      assert.equal(r.phones.at(-1).end, r.samples.length);
    }
    synth.free();
  }
});

// The sentences of quenda-say's --pho identity test, and the page's own.
const SENTENCES = [
  'The birch canoe slid on the smooth planks.',
  'It costs 3.50, or $3.50 with tax.',
  'We met on 12/05/2023 at noon.',
  'She lives on the 42nd floor.',
  'Dr. Smith lives at 42 Baker St. in the U.S.A.',
  '"Wait!" he said; (quietly) -- then: \'go?\'',
  'One. Two! Three? Four... five.',
  'Quenda speaks text. Drag the pitch points to change the melody!',
];

test('English text gives what the native front end and engine give, with the words in order', () => {
  const synth = new Synth(voices.kal16);
  for (const text of SENTENCES) {
    const r = synth.speak(text);
    assertSame(r, native(KAL16, 'text', text), text);
    const words = r.words.map((w) => w.text);
    assert.ok(words.length >= 3, `${text}: words ${words}`);
    for (let i = 1; i < r.words.length; ++i) assert.ok(r.words[i].start >= r.words[i - 1].end, `${text}: word order`);
  }
  // The same text twice gives the same bytes: each call is a fresh run.
  const a = synth.speak(SENTENCES[0]);
  const b = synth.speak(SENTENCES[0]);
  assert.deepEqual(a.samples, b.samples);
});

test('SSML gives the native text speaker\'s samples, phones, words, marks and diphones', () => {
  const synth = new Synth(voices.kal16);
  const cases = [
    '<speak>Hello <mark name="here"/> big <break time="300ms"/> world.</speak>',
    '<speak><prosody rate="slow" pitch="+20%">Slowly and higher.</prosody> Then <emphasis>normal</emphasis>.</speak>',
    '<speak><say-as interpret-as="characters">abc</say-as> <sub alias="doctor">Dr.</sub> Who? <mark name="end"/></speak>',
  ];
  const TYPES = { diphone: 1, phone: 2, word: 3, mark: 4, sentence: 5 };
  for (const ssml of cases) {
    const r = synth.speak(ssml);
    const n = native(KAL16, 'ssml', ssml);
    assert.ok(Buffer.from(r.samples.buffer, r.samples.byteOffset, r.samples.byteLength)
      .equals(Buffer.from(n.samples.buffer, n.samples.byteOffset, n.samples.byteLength)), `${ssml}: samples`);
    const lines = (type, list, name, first, count) => list.map((x) => `${TYPES[type]}\t${name(x)}\t${first(x)}\t${count(x)}`);
    const expected = n.events.split('\n').filter(Boolean);
    for (const [type, got] of [
      ['diphone', lines('diphone', r.events, (e) => `${e.left}-${e.right}`, (e) => e.firstSample, (e) => e.sampleCount)],
      ['phone', lines('phone', r.phones, (p) => p.name, (p) => p.start, (p) => p.end - p.start)],
      ['word', lines('word', r.words, (w) => w.text, (w) => w.start, (w) => w.end - w.start)],
      ['mark', lines('mark', r.marks, (m) => m.name, (m) => m.sample, () => 0)],
    ]) {
      assert.deepEqual(got, expected.filter((l) => l.startsWith(`${TYPES[type]}\t`)), `${ssml}: ${type} events`);
    }
    assert.ok(r.words.length >= 2 && r.phones.length > 5, ssml);
  }
  // Malformed SSML is refused with the library's code and detail, no audio.
  assert.throws(() => synth.speak('<speak>Hello <b>world</speak>'),
    (e) => e instanceof QuendaError && e.code === codes.BAD_INPUT && e.detail === details.SSML && /line 1, column/.test(e.message));
});

test('phone records speak as the pho lines they stand for', () => {
  const synth = new Synth(voices.kal16);
  const pho = readFileSync(join(SOURCE, 'examples/weather.pho'), 'utf8');
  const records = parsePho(pho);
  const r = synth.speak(records, { type: 'phones' });
  assertSame(r, native(KAL16, 'pho', join(SOURCE, 'examples/weather.pho')), 'phones of weather.pho');
});

test('failures are exceptions with the library code, detail and message', () => {
  const cases = [
    { what: 'not a database', load: () => Voice.load(new Uint8Array(64)), code: codes.BAD_DATABASE, detail: details.MAGIC },
    { what: 'a cut database', load: () => Voice.load(readFileSync(KAL16).subarray(0, 1000)), code: codes.BAD_DATABASE },
    { what: 'an unknown phone', speak: '_ 50\nqq 100 (50,120)\n_ 50\n', code: codes.MISSING_DIPHONE, detail: details.UNKNOWN_DIPHONE },
    { what: 'a malformed pitch pair', speak: '_ 50\naa 100 (50,\n_ 50\n', code: codes.BAD_INPUT },
    { what: 'a zero volume', synth: { volume: 0 }, code: codes.INVALID_ARGUMENT },
  ];
  return (async () => {
    for (const c of cases) {
      let error = null;
      try {
        if (c.load) await c.load();
        else if (c.synth) new Synth(voices.kal16, c.synth);
        else new Synth(voices.kal16).speak(c.speak, { type: 'pho' });
      } catch (e) {
        error = e;
      }
      assert.ok(error instanceof QuendaError, `${c.what}: ${error}`);
      assert.equal(error.code, c.code, `${c.what}: code`);
      if (c.detail !== undefined) assert.equal(error.detail, c.detail, `${c.what}: detail`);
      assert.ok(error.message.length > 0);
    }
    // The message is the native program's text for the same fault.
    writeFileSync(join(work, 'unknown.pho'), '_ 50\nqq 100 (50,120)\n_ 50\n');
    const n = spawnSync(QUENDA, [KAL16, join(work, 'unknown.pho'), join(work, 'x.wav')], { encoding: 'utf8' });
    try {
      new Synth(voices.kal16).speak('_ 50\nqq 100 (50,120)\n_ 50\n', { type: 'pho' });
    } catch (e) {
      assert.ok(n.stderr.includes(e.message), `${JSON.stringify(n.stderr)} lacks ${JSON.stringify(e.message)}`);
    }
  })();
});

test('audio files are the bytes the quenda program writes, in every format', () => {
  const synth = new Synth(voices.kal16);
  const path = join(SOURCE, 'examples/hello.pho');
  const r = synth.speak(readFileSync(path, 'utf8'), { type: 'pho' });
  for (const ext of ['wav', 'au', 'aif', 'aiff', 'raw']) {
    const out = join(work, `hello.${ext}`);
    assert.equal(spawnSync(QUENDA, [KAL16, path, out]).status, 0);
    assert.ok(Buffer.from(encodeAudio(r.samples, r.rate, ext)).equals(readFileSync(out)), ext);
  }
});

test('TextGrid and PitchTier are the files quenda-pho writes', () => {
  const tool = join(SOURCE, 'tools/quenda-pho/quenda-pho');
  const synth = new Synth(voices.kal16);
  const textPho = join(work, 'text.pho');
  assert.equal(spawnSync(SAY, ['--voice', KAL16, '--pho', '-o', textPho, SENTENCES[6]]).status, 0);
  for (const pho of [join(SOURCE, 'examples/sentence1.pho'), textPho]) {
    const text = readFileSync(pho, 'utf8');
    const r = synth.speak(text, { type: 'pho' });
    const grid = spawnSync('python3', [tool, 'labels', pho, '--voice', KAL16, '--format', 'textgrid'], { encoding: 'utf8' });
    assert.equal(grid.status, 0, grid.stderr);
    assert.equal(labelsTextGrid(r), grid.stdout, `${pho}: TextGrid`);
    const tier = join(work, 'p.PitchTier');
    const made = spawnSync('python3', [tool, 'to-textgrid', pho, '-o', join(work, 'p.TextGrid'), '--pitch-out', tier], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    assert.equal(phoPitchTier(text), readFileSync(tier, 'utf8'), `${pho}: PitchTier`);
  }
});

// ---- The command lines ------------------------------------------------------
// Runs the native program and the Node one with the same arguments, input
// and folder, and compares standard output, standard error, status and the
// files named out.*.
function compareRuns(nativeProgram, script, name, cases) {
  for (const c of cases) {
    const results = [];
    for (const [program, args] of [[nativeProgram, c.args], [process.execPath, [join(WEB, 'bin', script), ...c.args]]]) {
      const dir = mkdtempSync(join(work, 'run-'));
      for (const [file, text] of Object.entries(c.files ?? {})) writeFileSync(join(dir, file), text);
      const r = spawnSync(program, args, { cwd: dir, input: c.input ?? '', argv0: name, env: { ...process.env, ...(c.env ?? {}) } });
      const files = readdirSync(dir).filter((f) => f.startsWith('out')).sort().map((f) => [f, readFileSync(join(dir, f))]);
      results.push({ status: r.status, out: r.stdout, err: r.stderr, files });
    }
    const [a, b] = results;
    const what = `${name} ${c.args.join(' ')}`;
    assert.equal(b.status, a.status, `${what}: status`);
    assert.ok(b.out.equals(a.out), `${what}: standard output (${b.out.length} and ${a.out.length} bytes)`);
    assert.equal(b.err.toString(), a.err.toString(), `${what}: standard error`);
    assert.deepEqual(b.files.map(([f]) => f), a.files.map(([f]) => f), `${what}: files`);
    b.files.forEach(([f, bytes], i) => assert.ok(bytes.equals(a.files[i][1]), `${what}: ${f}`));
  }
}

test('the Node quenda program behaves as the native one', () => {
  const hello = readFileSync(join(SOURCE, 'examples/hello.pho'), 'utf8');
  compareRuns(QUENDA, 'quenda.mjs', 'quenda', [
    { args: [] },
    { args: ['-h'] },
    { args: ['-x'] },
    { args: ['-v'] },
    { args: [KAL16, 'hello.pho', 'out.wav'], files: { 'hello.pho': hello } },
    { args: ['-i', KAL16, 'hello.pho', '-'], files: { 'hello.pho': hello } },
    { args: ['-t', '1.5', '-f', '0.8', KAL16, '-', 'out.au'], input: hello },
    { args: [KAL16, 'unknown.pho', 'out.wav'], files: { 'unknown.pho': '_ 50\nqq 80\n_ 50\n' } },
    { args: ['missing.db', 'hello.pho', 'out.wav'], files: { 'hello.pho': hello } },
  ]);
});

test('the Node quenda-say behaves as the native one', () => {
  const text = SENTENCES[0];
  compareRuns(SAY, 'quenda-say.mjs', 'quenda-say', [
    { args: ['--voice', KAL16, '-o', 'out.wav', text] },
    { args: ['--voice', KAL16, '--pho', text] },
    { args: ['--voice', KAL16, '--rate', '1.5', '--pitch', '140', '--range', '30', '--volume', '2', '-o', 'out.au', text] },
    { args: ['--voice', KAL16, '-f', 'in.txt', '-o', 'out.raw'], files: { 'in.txt': 'One line.\nAnd another one!\n' } },
    { args: ['--voice', KAL16, '-o', '-.wav'], input: 'Read from standard input.\nTwo lines.\n' },
    { args: ['--rate', '9', 'x'] },
    { args: ['--voice', 'no-such-voice', 'x'] },
    { args: ['--bogus'] },
    { args: ['--help'] },
    { args: ['-o', 'out.wav', 'Hello.'], env: { QUENDA_VOICE: KAL16 } },
  ]);
});

test('the TypeScript declarations type a page\'s own use of the package', (t) => {
  const tsc = join(BUILD, 'web/npm/node_modules/.bin/tsc');
  if (!existsSync(tsc)) {
    t.skip('no tsc in the build folder (make web-test installs typescript)');
    return;
  }
  const r = spawnSync(tsc, ['--noEmit', '--strict', '--target', 'es2022', '--module', 'node16', '--moduleResolution', 'node16',
    '--lib', 'es2022,dom', join(SOURCE, 'tests/web/consumer.mts')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});
