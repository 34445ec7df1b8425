// Praat files of what was spoken, the same bytes as quenda-pho writes them:
//   labelsTextGrid(result)  as  quenda-pho labels PHO --voice VOICE --format textgrid
//     (phones and diphones tiers, at the samples the engine made);
//   phoPitchTier(pho)       as  quenda-pho to-textgrid PHO -o GRID --pitch-out PITCHTIER
//     (the pitch points on the pho text's own timeline).

import { parsePho } from './pho.mjs';

// Seconds as the shortest text that reads back as the same double, in the
// form Python's repr gives (exponent below 1e-4 and from 1e16).
export function formatTime(x) {
  if (x === 0) return Object.is(x, -0) ? '-0' : '0';
  const a = Math.abs(x);
  if (a >= 1e-4 && a < 1e16) return String(x);
  const [m, e] = x.toExponential().split('e');
  const n = Number(e);
  return `${m}e${n < 0 ? '-' : '+'}${String(Math.abs(n)).padStart(2, '0')}`;
}

// printf's %.<p>g.
function formatG(v, p) {
  if (v === 0) return Object.is(v, -0) ? '-0' : '0';
  const exp = Number(v.toExponential(p - 1).split('e')[1]);
  if (exp < -4 || exp >= p) {
    let [m, e] = v.toExponential(p - 1).split('e');
    if (m.includes('.')) m = m.replace(/0+$/, '').replace(/\.$/, '');
    const n = Number(e);
    return `${m}e${n < 0 ? '-' : '+'}${String(Math.abs(n)).padStart(2, '0')}`;
  }
  let s = v.toFixed(Math.max(0, p - 1 - exp));
  if (s.includes('.')) s = s.replace(/0+$/, '').replace(/\.$/, '');
  return s;
}

// The shortest text that reads back as the 32-bit float value.
export function formatFloat(value) {
  const v = Math.fround(value);
  if (v === 0) return Object.is(v, -0) ? '-0' : '0';
  let text = '';
  for (let digits = 1; digits < 10; ++digits) {
    text = formatG(v, digits);
    if (Math.fround(Number(text)) === v) break;
  }
  if (text.includes('e')) {
    const plain = v.toFixed(12).replace(/0+$/, '').replace(/\.$/, '');
    if (Math.fround(Number(plain)) === v && plain.length <= 16) text = plain;
  }
  return text;
}

const quote = (t) => '"' + String(t).replace(/"/g, '""') + '"';

function textGridText(xmin, xmax, tiers) {
  const f = formatTime;
  const out = ['File type = "ooTextFile"', 'Object class = "TextGrid"', '', `xmin = ${f(xmin)} `, `xmax = ${f(xmax)} `,
    'tiers? <exists> ', `size = ${tiers.length} `, 'item []: '];
  tiers.forEach((tier, n) => {
    out.push(`    item [${n + 1}]:`, '        class = "IntervalTier" ', `        name = ${quote(tier.name)} `,
      `        xmin = ${f(0)} `, `        xmax = ${f(xmax)} `, `        intervals: size = ${tier.intervals.length} `);
    tier.intervals.forEach(([a, b, text], i) => {
      out.push(`        intervals [${i + 1}]:`, `            xmin = ${f(a)} `, `            xmax = ${f(b)} `,
        `            text = ${quote(text)} `);
    });
  });
  return out.join('\n') + '\n';
}

// Spans of the records that have samples, the gaps filled with empty labels.
function spans(records, total) {
  const out = [];
  let at = 0;
  for (let [first, end, label] of records) {
    if (end <= first) continue;
    if (first > at) out.push([at, first, '']);
    else if (first < at) {
      first = at;
      if (end <= first) continue;
    }
    out.push([first, end, label]);
    at = end;
  }
  if (at < total) out.push([at, total, '']);
  return out;
}

// Phones of the diphone events: diphones that join share a phone.
function phoneRecords(events) {
  const phones = [];
  let prev = null;
  for (const d of events) {
    const end = d.firstSample + d.sampleCount;
    if (prev === null || d.firstSample !== prev.end) {
      if (prev !== null) phones.push([prev.boundarySample, prev.end, prev.right]);
      phones.push([d.firstSample, d.boundarySample, d.left]);
    } else {
      phones.push([prev.boundarySample, d.boundarySample, prev.right]);
    }
    prev = { ...d, end };
  }
  if (prev !== null) phones.push([prev.boundarySample, prev.end, prev.right]);
  return phones;
}

export function labelsTextGrid(result) {
  const rate = result.rate;
  const total = result.samples.length;
  const end = total / rate;
  const diphones = result.events.map((d) => [d.firstSample, d.firstSample + d.sampleCount, `${d.left}-${d.right}`]);
  const tiers = [['phones', phoneRecords(result.events)], ['diphones', diphones]].map(([name, records]) => {
    let intervals = spans(records, total).map(([a, b, label]) => [a / rate, b / rate, label]);
    if (!intervals.length) intervals = [[0, end, '']];
    return { name, intervals };
  });
  return textGridText(0, end, tiers);
}

// ---- The pho text's own timeline ------------------------------------------
// Exact decimals: a BigInt count of 10^-SCALE units.
const SCALE = 40n;
const ONE = 10n ** SCALE;
function decimal(text) {
  const m = /^([-+]?)(\d*)(?:\.(\d*))?(?:[eE]([-+]?\d+))?$/.exec(text);
  if (!m) throw new Error(`not a number: ${text}`);
  const digits = (m[2] || '0') + (m[3] || '');
  const exp = Number(m[4] || 0) - (m[3] || '').length;
  let v = BigInt(digits) * ONE;
  v = exp >= 0 ? v * 10n ** BigInt(exp) : v / 10n ** BigInt(-exp);
  return m[1] === '-' ? -v : v;
}
const mul = (a, b) => (a * b) / ONE;
const div = (a, b) => (a * ONE) / b;
// The double nearest to the decimal.
function toDouble(v) {
  const neg = v < 0n;
  let a = neg ? -v : v;
  const whole = a / ONE;
  const frac = (a % ONE).toString().padStart(Number(SCALE), '0');
  return Number(`${neg ? '-' : ''}${whole}.${frac}`);
}

function nextAfter(x, toward) {
  if (x === toward) return toward;
  const b = new DataView(new ArrayBuffer(8));
  b.setFloat64(0, x);
  let bits = b.getBigUint64(0);
  if (x === 0) {
    b.setBigUint64(0, 1n);
    return toward > 0 ? b.getFloat64(0) : -b.getFloat64(0);
  }
  bits += (toward > x) === (x > 0) ? 1n : -1n;
  b.setBigUint64(0, bits);
  return b.getFloat64(0);
}

function locate(starts, ends, t) {
  let lo = 0, hi = starts.length;
  if (hi === 0 || t < starts[0] || t > ends[ends.length - 1]) return -1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ends[mid] <= t) lo = mid + 1;
    else hi = mid;
  }
  return Math.min(lo, starts.length - 1);
}

export function phoPitchTier(pho) {
  const starts = [], ends = [], phones = [], exact = [];
  let t = 0n;
  for (const item of parsePho(pho)) {
    item.duration = Math.fround(item.duration);
    item.points = item.points.map(([a, b]) => [Math.fround(a), Math.fround(b)]);
    if (!(item.duration > 0)) throw new Error(`phone '${item.name}' lasts ${formatFloat(item.duration)} ms`);
    const length = div(decimal(formatFloat(item.duration)), 1000n * ONE);
    const end = t + length;
    starts.push(toDouble(t));
    ends.push(toDouble(end));
    exact.push([t, length]);
    phones.push(item);
    t = end;
  }
  if (!phones.length) throw new Error('no phones');
  const total = ends[ends.length - 1];
  const points = [];
  phones.forEach((p, i) => {
    for (const [percent, hz] of p.points) {
      const [start, length] = exact[i];
      let time = toDouble(start + mul(div(decimal(formatFloat(percent)), 100n * ONE), length));
      let found = false;
      for (let k = 0; k < 4; ++k) {
        if (locate(starts, ends, time) === i &&
            Math.fround((time - starts[i]) / (ends[i] - starts[i]) * 100.0) === percent) { found = true; break; }
        time = nextAfter(time, time > starts[i] ? starts[i] : ends[i]);
      }
      if (!found) throw new Error(`a pitch point of phone '${p.name}' lies outside it`);
      points.push([time, hz]);
    }
  });
  const f = formatTime;
  const out = ['File type = "ooTextFile"', 'Object class = "PitchTier"', '', `xmin = ${f(0)} `, `xmax = ${f(total)} `,
    `points: size = ${points.length} `];
  points.forEach(([time, hz], i) => out.push(`points [${i + 1}]:`, `    number = ${f(time)} `, `    value = ${formatFloat(hz)} `));
  return out.join('\n') + '\n';
}
