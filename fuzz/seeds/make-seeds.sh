#!/usr/bin/env bash
# Writes the starting seeds of fuzz/corpus/synth_fuzz/ from the descriptions
# here: each voice alone, and each voice followed by the marker, a settings
# byte and a pho text of its phonemes (see fuzz/synth_fuzz.cpp).
# usage: fuzz/seeds/make-seeds.sh QUENDA-DBWRITE
set -euo pipefail
cd "$(dirname "$0")"
dbwrite=$1
out=../corpus/synth_fuzz
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for description in synth_fuzz/*.txt; do
  name=$(basename "$description" .txt)
  "$dbwrite" "$description" "$scratch/$name.db"
  cp "$scratch/$name.db" "$out/seed-$name"
done
with_text() {  # VOICE NAME FLAGS TEXT
  { cat "$scratch/$1.db"; printf '@PHO@'; printf "$3"; printf '%s' "$4"; } > "$out/seed-$1-$2"
}
with_text coding1 phones '\000' $'_ 50\na 80 (0,100) (100,200)\ni 60 (50,90)\ns 70\na 40 (10,300)\n_ 20\n'
with_text coding1 settings '\107' $'; comment\n_ 30\na 120 (0,80) (30,400) (60,60) (100,150)\n#\ns 50\ni 90\n_ 10\n'
with_text coding1 missing '\002' $'_ 30\na 50\nx 40\ni 60\n_ 30\n'
with_text coding1_16k slow '\034' $'_ 40\ni 200 (0,70) (100,350)\na 10\ns 30\n_ 40\n'
with_text coding0 phones '\001' $'_ 40\na 70 (0,120)\ni 50\ns 60\na 30\n_ 30\n'
with_text coding1 pulled '\200' $'_ 50\na 80 (0,100) (100,200)\ni 60\n#\ns 70\na 40\n_ 20\n'
with_text coding3 phones '\000' $'_ 20\na 200 (0,100) (50,160) (100,90)\n_ 20\n'
with_text zero_first_mark marks '\000' $'x -20 (0,100)\ny 100 (0,20000)\n'
