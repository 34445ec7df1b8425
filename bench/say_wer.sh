#!/usr/bin/env bash
# Word error rate of quenda-say against flite -voice kal16, both heard by the
# pocketsphinx recognizer (US English model) on the sentences of
# bench/say_sentences.txt. Installs pocketsphinx, pocketsphinx-en-us and flite
# when missing. The recognizer with its defaults prefers quiet input (Flite's
# kal16 speaks near -30 dBFS, Quenda's voice near -20 dBFS), so it hears
# each rendering twice: as made, and scaled to the same speech level
# (LEVEL dBFS RMS, default -30, about where Flite's kal16 speaks) with sox
# (no dither), which judges the speech rather
# than its loudness.
#   bench/say_wer.sh [QUENDA_SAY [SENTENCES]]
set -euo pipefail
cd "$(dirname "$0")/.."

say="${1:-build/tools/quenda-say/quenda-say}"
sentences="${2:-bench/say_sentences.txt}"
[ -x "$say" ] || { echo "no $say: build quenda-say first (make build)" >&2; exit 2; }

missing=()
for p in pocketsphinx pocketsphinx-en-us flite sox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" ||
    { $SUDO apt-get update && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; }
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

level="${LEVEL:--30}"
# Scales a WAV file to an RMS level in dBFS.
to_level() {
  local rms gain
  rms=$(sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
  gain=$(python3 -c "import math; print(round($level - 20 * math.log10(max($rms, 1e-9)), 2))")
  sox -D "$1" "$2" gain "$gain" 2>/dev/null
}
recognize() {
  pocketsphinx_continuous -infile "$1" -logfn /dev/null 2>/dev/null | tr '\n' ' '
}

n=0
: > "$work/ref"; : > "$work/quenda"; : > "$work/flite"; : > "$work/quenda-level"; : > "$work/flite-level"
while IFS= read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  "$say" -o "$work/q$n.wav" "$line"
  flite -voice kal16 -t "$line" -o "$work/f$n.wav"
  printf '%s\n' "$line" >> "$work/ref"
  printf '%s\n' "$(recognize "$work/q$n.wav")" >> "$work/quenda"
  printf '%s\n' "$(recognize "$work/f$n.wav")" >> "$work/flite"
  to_level "$work/q$n.wav" "$work/qn$n.wav"
  to_level "$work/f$n.wav" "$work/fn$n.wav"
  printf '%s\n' "$(recognize "$work/qn$n.wav")" >> "$work/quenda-level"
  printf '%s\n' "$(recognize "$work/fn$n.wav")" >> "$work/flite-level"
done < "$sentences"

python3 - "$work/ref" "$work/quenda" "$work/flite" "$work/quenda-level" "$work/flite-level" "$level" <<'PY'
import re, sys

def words(line):
    return re.sub(r"[^a-z' ]", " ", line.lower()).split()

def distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[-1]

refs = [words(l) for l in open(sys.argv[1])]
total = sum(len(r) for r in refs)
level = sys.argv[6]
for name, path in (("quenda-say", sys.argv[2]), ("flite -voice kal16", sys.argv[3]),
                   ("quenda-say at %s dBFS" % level, sys.argv[4]), ("flite kal16 at %s dBFS" % level, sys.argv[5])):
    hyps = [words(l) for l in open(path)]
    errors = sum(distance(r, h) for r, h in zip(refs, hyps))
    print(f"{name:28s} WER {100.0 * errors / total:5.1f} %  ({errors} errors in {total} words, {len(refs)} sentences)")
PY
