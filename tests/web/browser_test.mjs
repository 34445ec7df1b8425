// The page in headless Chromium (Debian's chromium, driven by
// playwright-core), served by the package's own server on 127.0.0.1 with
// every other address refused: it loads without a console error, speaks a
// sentence to the native samples through the AudioWorklet player, a dragged
// pitch point raises the pitch there and only there, the keyboard moves a
// point, and the downloads are the files the command-line tools write.
// Run by ctest (web_browser); exits 77 when the package, chromium or
// playwright-core is missing (make web-test installs them).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SOURCE = process.env.QUENDA_SOURCE_DIR ?? new URL('../..', import.meta.url).pathname;
const BUILD = process.env.QUENDA_BUILD_DIR ?? join(SOURCE, 'build');
const QUENDA = process.env.QUENDA_BINARY ?? join(BUILD, 'quenda');
const SAY = process.env.QUENDA_SAY_BINARY ?? join(BUILD, 'tools/quenda-say/quenda-say');
const WEB = join(SOURCE, 'web');
const VOICES = join(WEB, 'dist/voices');
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
const PLAYWRIGHT = process.env.PLAYWRIGHT_DIR ?? join(BUILD, 'web/npm/node_modules');

function skip(why) {
  console.log(`${why}: skipped`);
  process.exit(77);
}
if (!existsSync(join(WEB, 'dist/quenda-text.wasm'))) skip('web/dist is not built (make web)');
{
  const { staleBecauseOf } = await import('./fresh.mjs');
  const changed = staleBecauseOf(SOURCE, BUILD);
  if (changed) {
    console.error(`${changed}: run make web, then the tests again`);
    process.exit(1);
  }
}
if (!existsSync(CHROMIUM)) skip(`no ${CHROMIUM} (apt-get install chromium)`);
let chromium;
try {
  ({ chromium } = createRequire(join(PLAYWRIGHT, 'x.js'))('playwright-core'));
} catch {
  skip(`no playwright-core in ${PLAYWRIGHT} (make web-test installs it)`);
}

const work = mkdtempSync(join(tmpdir(), 'quenda-browser-'));

// The server: the package's own, on a port the system picks.
const server = spawn(process.execPath, [join(WEB, 'bin/serve.mjs'), '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const origin = await new Promise((resolve, reject) => {
  server.stdout.on('data', (d) => {
    const m = /(http:\/\/127\.0\.0\.1:\d+)/.exec(String(d));
    if (m) resolve(m[1]);
  });
  server.on('exit', () => reject(new Error('the server ended')));
});

const browser = await chromium.launch({
  executablePath: CHROMIUM,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 1000 } });
const outside = [];
await context.route('**/*', (route) => {
  if (route.request().url().startsWith(origin)) return route.continue();
  outside.push(route.request().url());
  return route.abort();
});
const page = await context.newPage();
const problems = [];
page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));

after(async () => {
  await browser.close();
  server.kill();
  rmSync(work, { recursive: true, force: true });
});

const TEXT = 'The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background.';

// The native files for TEXT on the page's default voice, made in the
// voices folder so that the pho text names the voice as the page does.
function nativeSay(args) {
  const r = spawnSync(SAY, ['--voice', 'kal16-coded', ...args], { cwd: VOICES });
  assert.equal(r.status, 0, String(r.stderr));
  return r.stdout;
}

// The F0 of the samples around a sample position, by autocorrelation over
// 50 to 300 Hz in a 40 ms window.
function f0At(samples, rate, at) {
  const half = Math.round(rate * 0.02);
  const a = Math.max(0, Math.round(at) - half), b = Math.min(samples.length, Math.round(at) + half);
  const x = Array.from(samples.slice(a, b));
  let best = 0, bestLag = 0;
  for (let lag = Math.floor(rate / 300); lag <= Math.ceil(rate / 50); ++lag) {
    let s = 0, e1 = 0, e2 = 0;
    for (let i = 0; i + lag < x.length; ++i) { s += x[i] * x[i + lag]; e1 += x[i] * x[i]; e2 += x[i + lag] * x[i + lag]; }
    const r = s / Math.sqrt(e1 * e2 + 1e-9);
    if (r > best) { best = r; bestLag = lag; }
  }
  return rate / bestLag;
}

async function download(button) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return readFileSync(await d.path());
}

const pageResult = () => page.evaluate(() => {
  const r = window.quendaPage.state.result;
  return { samples: Array.from(r.samples), rate: r.rate, phones: r.phones.map((p) => [p.name, p.start, p.end]) };
});

test('the page loads from the local server alone, with no console error', async () => {
  await page.goto(`${origin}/demo/`);
  await page.evaluate(() => window.quendaPage.ready);
  const status = await page.textContent('#status');
  assert.match(status, /^Ready\./);
  assert.equal(await page.isHidden('#error'), true, await page.textContent('#error'));
  assert.deepEqual(problems, []);
  assert.deepEqual(outside, []);
});

test('a sentence typed and spoken gives the native samples, played through the worklet', async () => {
  await page.selectOption('#mode', 'text');
  await page.fill('#input', TEXT);
  await page.click('#speak');
  // Speak streams to the AudioWorklet; the status names the first audio's delay.
  await page.waitForFunction(() => /^Spoke /.test(document.getElementById('status').textContent), null, { timeout: 30000 });
  const r = await pageResult();
  const raw = nativeSay(['-o', '-', TEXT]);
  const expected = new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2);
  assert.equal(r.samples.length, expected.length);
  assert.ok(r.samples.every((v, i) => v === expected[i]), 'the samples differ from the native ones');
  assert.ok(r.phones.length > 30);
  assert.deepEqual(problems, []);
});

test('the downloads are the files quenda-say and quenda-pho write', async () => {
  const wav = await download('#dl-wav');
  const native = join(work, 'native.wav');
  nativeSay(['-o', native, TEXT]);
  assert.ok(wav.equals(readFileSync(native)), 'WAV');
  const pho = await download('#dl-pho');
  const nativePho = nativeSay(['--pho', TEXT]);
  assert.equal(pho.toString(), nativePho.toString(), 'pho text');
  const phoFile = join(work, 'native.pho');
  writeFileSync(phoFile, nativePho);
  const tool = join(SOURCE, 'tools/quenda-pho/quenda-pho');
  const grid = spawnSync('python3', [tool, 'labels', phoFile, '--voice', join(VOICES, 'kal16-coded'), '--format', 'textgrid']);
  assert.equal(grid.status, 0, String(grid.stderr));
  assert.ok((await download('#dl-textgrid')).equals(grid.stdout), 'TextGrid');
  const tier = join(work, 'native.PitchTier');
  assert.equal(spawnSync('python3', [tool, 'to-textgrid', phoFile, '-o', join(work, 'native.TextGrid'), '--pitch-out', tier]).status, 0);
  assert.ok((await download('#dl-pitchtier')).equals(readFileSync(tier)), 'PitchTier');
});

test('a dragged pitch point raises the pitch where it is and leaves the other sentence alone', async () => {
  const before = await pageResult();
  // A point of a vowel well inside the first sentence: "canoe".
  const target = await page.evaluate(() => {
    const s = window.quendaPage.state;
    const i = s.records.findIndex((r, k) => r.word === 'canoe' && r.points.length > 0 && /^[aeiou]/.test(r.name));
    return { phone: i, hz: s.records[i].points[0][1] };
  });
  assert.ok(target.phone > 0);
  const from = await page.evaluate(({ phone }) => window.quendaPage.pointPosition(phone, 0), target);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let k = 1; k <= 10; ++k) await page.mouse.move(from.x, from.y - 6 * k);
  await page.mouse.up();
  await page.waitForFunction((hz) => window.quendaPage.state.records.some((r) => r.points.some((p) => p[1] > hz + 20)), target.hz);
  const moved = await page.evaluate(({ phone }) => window.quendaPage.state.records[phone].points[0][1], target);
  assert.ok(moved > target.hz + 20, `the point went from ${target.hz} to ${moved} Hz`);
  const afterDrag = await pageResult();
  const rate = before.rate;
  const at = from.sample;
  const f0Before = f0At(before.samples, rate, at), f0After = f0At(afterDrag.samples, rate, at);
  assert.ok(f0After > f0Before * 1.1, `F0 at the point: ${f0Before.toFixed(1)} Hz, then ${f0After.toFixed(1)} Hz`);
  // The second sentence ("background") is as it was.
  const far = before.phones.filter((p) => p[0] === 'aa' || p[0] === 'ae').at(-1);
  const mid = (far[1] + far[2]) / 2;
  const farBefore = f0At(before.samples, rate, mid), farAfter = f0At(afterDrag.samples, rate, mid);
  assert.ok(Math.abs(farAfter - farBefore) < farBefore * 0.02, `F0 far away: ${farBefore} and ${farAfter} Hz`);
  // The pho text follows, and the edited pho spoken by quenda gives the page's WAV.
  const pho = await page.inputValue('#pho');
  assert.ok(pho.includes(`(${String(moved)}`) || pho.includes(`,${String(moved)})`), 'the pho text follows the edit');
  const phoFile = join(work, 'edited.pho');
  writeFileSync(phoFile, await download('#dl-pho'));
  const wav = join(work, 'edited.wav');
  assert.equal(spawnSync(QUENDA, ['-e', join(VOICES, 'kal16-coded'), phoFile, wav]).status, 0);
  assert.ok((await download('#dl-wav')).equals(readFileSync(wav)), 'the edited WAV is what quenda makes of the edited pho text');
  assert.deepEqual(problems, []);
});

test('a dragged phone boundary lengthens the phone', async () => {
  const i = await page.evaluate(() => window.quendaPage.state.records.findIndex((r) => r.word === 'smooth'));
  const before = await page.evaluate((k) => window.quendaPage.state.records[k].duration, i);
  const b = await page.evaluate((k) => window.quendaPage.boundaryPosition(k), i);
  await page.mouse.move(b.x, b.y);
  await page.mouse.down();
  for (let k = 1; k <= 5; ++k) await page.mouse.move(b.x + 4 * k, b.y);
  await page.mouse.up();
  const afterDrag = await page.evaluate((k) => window.quendaPage.state.records[k].duration, i);
  assert.ok(afterDrag > before + 10, `${before} ms, then ${afterDrag} ms`);
});

test('the keyboard chooses and moves a pitch point, and says so', async () => {
  await page.focus('#pitchview');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  const sel = await page.evaluate(() => window.quendaPage.state.selected);
  const hz = await page.evaluate((s) => window.quendaPage.state.records[s.phone].points[s.point][1], sel);
  await page.keyboard.press('ArrowUp');
  const up = await page.evaluate((s) => window.quendaPage.state.records[s.phone].points[s.point][1], sel);
  assert.equal(Math.round((up - hz) * 10) / 10, 5);
  assert.match(await page.textContent('#pitch-focus'), /Hz$/);
  // The picture of docs/web.md (copied there by hand when the page changes).
  await page.setViewportSize({ width: 1200, height: 1200 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(BUILD, 'web/screenshot.png'), clip: { x: 0, y: 0, width: 1200, height: 1140 } });
  assert.deepEqual(problems, []);
});

test('SSML is spoken with its words and marks', async () => {
  await page.selectOption('#mode', 'ssml');
  await page.fill('#input', '<speak>Hello <mark name="here"/> big world.</speak>');
  await page.evaluate(() => window.quendaPage.speak(document.getElementById('input').value, 'ssml'));
  const r = await page.evaluate(() => ({ words: window.quendaPage.state.result.words.map((w) => w.text),
    marks: window.quendaPage.state.result.marks.map((m) => m.name) }));
  assert.deepEqual(r.words, ['hello', 'big', 'world']);
  assert.deepEqual(r.marks, ['here']);
  assert.deepEqual(problems, []);
});

test('the package speaks in a module worker too', async () => {
  const out = await page.evaluate(async (base) => {
    const code = `import { Voice, Synth } from '${base}/quenda.mjs';
      const v = await Voice.load('${base}/dist/voices/kal16-coded');
      const r = new Synth(v).speak('Hello from a worker.');
      postMessage({ samples: Array.from(r.samples), words: r.words.map((w) => w.text) });`;
    const w = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })), { type: 'module' });
    return new Promise((resolve, reject) => { w.onmessage = (e) => resolve(e.data); w.onerror = (e) => reject(e.message); });
  }, origin);
  assert.deepEqual(out.words, ['hello', 'from', 'a', 'worker']);
  const raw = nativeSay(['-o', '-', 'Hello from a worker.']);
  const expected = new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2);
  assert.equal(out.samples.length, expected.length);
  assert.ok(out.samples.every((v, i) => v === expected[i]));
  assert.deepEqual(problems, []);
});
