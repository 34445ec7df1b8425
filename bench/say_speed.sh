#!/usr/bin/env bash
# Speed of quenda-say on a text of about ten minutes of speech, spoken to a
# WAV file, against flite -voice kal16 -f on the same text (flite is
# installed when missing); and the share of the text front end, measured as
# the same run writing only the pho text.
#   bench/say_speed.sh [QUENDA_SAY [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."

say="${1:-build/tools/quenda-say/quenda-say}"
runs="${2:-3}"
[ -x "$say" ] || { echo "no $say: build quenda-say first" >&2; exit 2; }
if ! command -v flite >/dev/null; then
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y flite ||
    { $SUDO apt-get update && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y flite; }
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# About ten minutes: the benchmark sentences over and over, with a number
# or a date now and then for the normaliser.
text="$work/text.txt"
: > "$text"
i=0
while [ "$(wc -w < "$text")" -lt 1500 ]; do
  while IFS= read -r line; do
    i=$((i + 1))
    printf '%s\n' "$line" >> "$text"
    if [ $((i % 7)) -eq 0 ]; then
      printf 'On %d/%02d/2024 it cost $%d.%02d, the %dth time.\n' $((i % 12 + 1)) $((i % 28 + 1)) $i $((i % 100)) $i >> "$text"
    fi
  done < bench/say_sentences.txt
done

# The best of several runs of a command, in seconds of elapsed time.
best_time() {
  local best="" t
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

q=$(best_time "$say" -f "$text" -o "$work/q.wav")
p=$(best_time "$say" --pho -f "$text" -o "$work/q.pho")
f=$(best_time flite -voice kal16 -f "$text" -o "$work/f.wav")

samples() { # the data size of a 16-bit mono WAV, in samples
  python3 -c 'import sys,wave; w=wave.open(sys.argv[1]); print(w.getnframes(), w.getframerate())' "$1"
}
read -r qn qr <<< "$(samples "$work/q.wav")"
read -r fn fr <<< "$(samples "$work/f.wav")"

echo "text: $(wc -w < "$text") words, $(grep -c . "$text") lines"
printf 'quenda-say          %7.3f s for %6.1f s of speech (%6.0fx real time)\n' "$q" "$(echo "$qn / $qr" | bc -l)" "$(echo "$qn / $qr / $q" | bc -l)"
printf '  its front end     %7.3f s (%4.1f %% of the run: the same run writing the pho text only)\n' "$p" "$(echo "100 * $p / $q" | bc -l)"
printf 'flite -voice kal16  %7.3f s for %6.1f s of speech (%6.0fx real time)\n' "$f" "$(echo "$fn / $fr" | bc -l)" "$(echo "$fn / $fr / $f" | bc -l)"
printf 'quenda-say is %.1f times as fast\n' "$(echo "$f / $q" | bc -l)"
