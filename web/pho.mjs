// Reading pho text for the page and the label files: one record per phone
// line {name, duration, points: [[percent, hz], ...], word, flush}, where
// word is the word of the comment line before it (as the text front end
// writes one per word) and flush marks the last phone before a flush line.
// Pitch pairs are read in both forms, "(50,120)" and "50 120".
const NUMBER = /^[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/;

export function parsePho(pho, comment = ';', flush = '#') {
  const out = [];
  let word = null;
  for (const raw of pho.split('\n')) {
    const line = raw.replace(/\r$/, '').trim();
    if (line === '') continue;
    if (line.startsWith(flush)) {
      if (out.length) out[out.length - 1].flush = true;
      word = null;
      continue;
    }
    if (line.startsWith(comment)) {
      const w = line.slice(comment.length).trim();
      word = w && !w.startsWith(comment) && !/^pho text of /.test(w) ? w : null;
      continue;
    }
    const name = line.split(/\s+/, 1)[0];
    let rest = line.slice(name.length).trim();
    const d = NUMBER.exec(rest);
    if (!d) continue;
    rest = rest.slice(d[0].length).trim();
    const points = [];
    while (rest) {
      let m = /^\(\s*([^,\s)]+)\s*,\s*([^\s)]+)\s*\)/.exec(rest);
      if (!m) m = /^([^\s(]+)\s+([^\s(]+)/.exec(rest);
      if (!m || !NUMBER.test(m[1]) || !NUMBER.test(m[2])) break;
      points.push([Number(m[1]), Number(m[2])]);
      rest = rest.slice(m[0].length).trim();
    }
    out.push({ name, duration: Number(d[0]), points, word, flush: false });
  }
  return out;
}
