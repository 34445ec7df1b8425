#!/usr/bin/env bash
# Word error rate of fast speech: quenda-say at 1x, 2x and 3x its normal
# speed against eSpeak NG at the same words per minute, on the sentences of
# bench/say_sentences.txt, all heard by pocketsphinx's batch decoder (US
# English model). eSpeak NG's rate is set from a calibration run so that its
# measured words per minute over the corpus match Quenda's at each speed;
# every rendering is resampled to 16 kHz and scaled to one speech level
# (LEVEL dBFS RMS, default -30) with sox before it is decoded, so that the
# recognizer judges the speech rather than its loudness. Installs
# pocketsphinx, pocketsphinx-en-us, espeak-ng and sox when missing.
#   bench/say_wer_rates.sh [QUENDA_SAY [SENTENCES]]
set -euo pipefail
cd "$(dirname "$0")/.."

say="${1:-build/tools/quenda-say/quenda-say}"
sentences="${2:-bench/say_sentences.txt}"
[ -x "$say" ] || { echo "no $say: build quenda-say first (make build)" >&2; exit 2; }

missing=()
for p in pocketsphinx pocketsphinx-en-us espeak-ng sox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" ||
    { $SUDO apt-get update && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; }
fi

model=/usr/share/pocketsphinx/model/en-us
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
level="${LEVEL:--30}"
speeds=(1 2 3)

mapfile -t lines < <(grep -v '^[[:space:]]*$' "$sentences")
words=0
for line in "${lines[@]}"; do
  words=$((words + $(printf '%s\n' "$line" | wc -w)))
done

seconds() { soxi -D "$1"; }
# Seconds of all renderings of one system and speed.
total_seconds() {
  local dir=$1 sum=0 d
  for f in "$dir"/*.wav; do d=$(seconds "$f"); sum=$(python3 -c "print($sum + $d)"); done
  echo "$sum"
}
# 16 kHz mono at the common level, as the decoder reads it (raw after a 44-byte header).
normalize() {
  local rms gain
  rms=$(sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
  gain=$(python3 -c "import math; print(round($level - 20 * math.log10(max($rms, 1e-9)), 2))")
  sox -D "$1" -r 16000 -c 1 -b 16 -e signed-integer "$2" gain "$gain" 2>/dev/null
}
render_quenda() {  # speed dir
  mkdir -p "$2"
  local i=0 ratio
  ratio=$(python3 -c "print(1 / $1)")
  for line in "${lines[@]}"; do
    i=$((i + 1))
    "$say" --rate "$ratio" -o "$2/$(printf '%03d' $i).wav" "$line"
  done
}
render_espeak() {  # wpm dir
  mkdir -p "$2"
  local i=0
  for line in "${lines[@]}"; do
    i=$((i + 1))
    espeak-ng -v en-us -s "$1" -w "$2/$(printf '%03d' $i).wav" "$line"
  done
}
decode() {  # dir -> hypotheses, one line a sentence
  local dir=$1 norm="$1-16k"
  mkdir -p "$norm"
  : > "$dir.ctl"
  for f in "$dir"/*.wav; do
    normalize "$f" "$norm/$(basename "$f")"
    basename "$f" .wav >> "$dir.ctl"
  done
  pocketsphinx_batch -adcin yes -adchdr 44 -cepdir "$norm" -cepext .wav -ctl "$dir.ctl" -hyp "$dir.hyp" \
    -hmm "$model/en-us" -lm "$model/en-us.lm.bin" -dict "$model/cmudict-en-us.dict" -logfn /dev/null
  sed -E 's/ \([^()]*\)$//' "$dir.hyp"
}

printf '%s\n' "${lines[@]}" > "$work/ref"
echo "== calibrating eSpeak NG's rate" >&2
render_espeak 175 "$work/calibration"
espeak_wpm175=$(python3 -c "print($words * 60 / $(total_seconds "$work/calibration"))")

: > "$work/table"
for speed in "${speeds[@]}"; do
  echo "== ${speed}x" >&2
  render_quenda "$speed" "$work/quenda-$speed"
  quenda_wpm=$(python3 -c "print($words * 60 / $(total_seconds "$work/quenda-$speed"))")
  espeak_rate=$(python3 -c "print(max(80, round(175 * $quenda_wpm / $espeak_wpm175)))")
  render_espeak "$espeak_rate" "$work/espeak-$speed"
  espeak_wpm=$(python3 -c "print($words * 60 / $(total_seconds "$work/espeak-$speed"))")
  decode "$work/quenda-$speed" > "$work/quenda-$speed.txt"
  decode "$work/espeak-$speed" > "$work/espeak-$speed.txt"
  printf '%s %s %s %s %s\n' "$speed" "$quenda_wpm" "$espeak_rate" "$espeak_wpm" "$work" >> "$work/table"
done

python3 - "$work" "$level" <<'PY'
import re, sys

work, level = sys.argv[1], sys.argv[2]

def words(line):
    return re.sub(r"[^a-z' ]", " ", line.lower()).split()

def distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[-1]

refs = [words(l) for l in open(work + "/ref")]
total = sum(len(r) for r in refs)

def wer(path):
    hyps = [words(l) for l in open(path)]
    hyps += [[]] * (len(refs) - len(hyps))
    return 100.0 * sum(distance(r, h) for r, h in zip(refs, hyps)) / total

print("Word error rate, pocketsphinx batch decoder, %d sentences (%d words), every rendering at %s dBFS RMS"
      % (len(refs), total, level))
print("%-6s %14s %9s %16s %9s" % ("speed", "quenda wpm", "WER", "espeak-ng wpm", "WER"))
for row in open(work + "/table"):
    speed, qwpm, erate, ewpm, _ = row.split()
    print("%-6s %14.0f %8.1f%% %9.0f (-s %s) %7.1f%%" % (speed + "x", float(qwpm), wer("%s/quenda-%s.txt" % (work, speed)),
                                                     float(ewpm), erate, wer("%s/espeak-%s.txt" % (work, speed))))
PY
