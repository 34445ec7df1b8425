#!/usr/bin/env bash
# Renders pho files with Quenda (a voice built from kal) and with Festival's
# own kal voice, counts clicks in both with `quenda-db clicks`, holds the two
# renderings against each other with `quenda-db compare`, and prints per
# sentence and over all of them: clicks per voiced second of each, the
# log-spectral distance (median and 95th percentile), the mel-cepstral
# distance, Quenda's envelope lag behind Festival, both speech levels and
# both pause peaks. Status 1 when Quenda shows more clicks.
#
#   tools/festival-render/compare-clicks.sh [-b BUILD] [-v VOICE] [-o OUTDIR] [-t DB] [-l] [PHO ...]
#
# -b the build folder holding quenda and quenda-db (default build), -v the
# voice (default voices/kal16), -o where the WAVs go (default BUILD/clicks),
# -t a click threshold in dB for both (default the tool's own), -l list each
# click and the phones where the spectra differ most. With no PHO, every
# tools/festival-render/sentences/compare-*.pho (sentences written for this
# comparison; examples/*.pho are the demo's). Figures over all sentences:
# clicks pooled; the others the median over the sentences of each one's figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build"
voice="$root/voices/kal16"
out=""
threshold=()
list=0
case "${1:-}" in -h | --help) sed -n '2,18p' "$0"; exit 0 ;; esac
while getopts "b:v:o:t:lh" opt; do
  case $opt in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    v) voice="$OPTARG" ;;
    o) out="$OPTARG" ;;
    t) threshold=(--threshold "$OPTARG") ;;
    l) list=1 ;;
    h) sed -n '2,18p' "$0"; exit 0 ;;
    *) sed -n '2,18p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ -n "$out" ] || out="$build/clicks"
mkdir -p "$out"
quenda="$build/quenda"
dbtool="$build/tools/quenda-db/quenda-db"
for p in "$quenda" "$dbtool"; do
  [ -x "$p" ] || { echo "missing $p: build it first (cmake --build $build)" >&2; exit 2; }
done
[ -f "$voice" ] || { echo "missing voice $voice" >&2; exit 2; }
if [ $# -eq 0 ]; then set -- "$root"/tools/festival-render/sentences/compare-*.pho; fi

field() { sed -n "s/.*[ ^]$1=\([-0-9.a-z]*\).*/\1/p" <<<" $2"; }
median() { sort -g | awk '{v[NR]=$1} END{if (NR==0) {print "nan"; exit} m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.2f", m}'; }
q_clicks=0; q_voiced=0; q_inside=0; f_clicks=0; f_voiced=0; f_inside=0
figures="$out/figures.txt"
: > "$figures"
printf "%-12s %15s %15s %11s %6s %6s %11s %13s\n" "sentence" "quenda clk/vs" "festival clk/vs" \
  "lsd med/95" "mcd" "lag" "level q/f" "pauses q/f"
for pho in "$@"; do
  name="$(basename "$pho" .pho)"
  qwav="$out/$name.quenda.wav"
  fwav="$out/$name.festival.wav"
  "$quenda" "$voice" "$pho" "$qwav" 2> "$out/$name.quenda.log" || {
    echo "quenda failed on $pho:" >&2; cat "$out/$name.quenda.log" >&2; exit 2; }
  if grep -q "Saturation" "$out/$name.quenda.log"; then echo "saturation in $name: $(head -1 "$out/$name.quenda.log")"; fi
  "$root/tools/festival-render/festival-render.py" "$pho" "$fwav"
  qreport="$("$dbtool" clicks "$qwav" --labels "$pho" --db "$voice" "${threshold[@]}")"
  freport="$("$dbtool" clicks "$fwav" --labels "$pho" --silence _ "${threshold[@]}")"
  creport="$("$dbtool" compare "$qwav" "$fwav" --labels "$pho")"
  if [ $list -eq 1 ]; then
    echo "--- quenda $name"; echo "$qreport"; echo "--- festival $name"; echo "$freport"
    echo "--- quenda against festival $name"; echo "$creport"
  fi
  qs="$(tail -1 <<<"$qreport")"; fs="$(tail -1 <<<"$freport")"; cs="$(tail -1 <<<"$creport")"
  echo "$cs" >> "$figures"
  printf "%-12s %4s/%5ss %5s %4s/%5ss %5s %5s/%5s %6s %+6.1f %5s/%5s %6s/%6s\n" "$name" \
    "$(field clicks "$qs")" "$(field voiced_seconds "$qs")" "$(field clicks_per_voiced_second "$qs")" \
    "$(field clicks "$fs")" "$(field voiced_seconds "$fs")" "$(field clicks_per_voiced_second "$fs")" \
    "$(field lsd_median "$cs")" "$(field lsd_p95 "$cs")" "$(field mcd_median "$cs")" "$(field lag_ms "$cs")" \
    "$(field level_db "$cs")" "$(field ref_level_db "$cs")" \
    "$(field pause_peak_db "$cs")" "$(field ref_pause_peak_db "$cs")"
  q_clicks=$((q_clicks + $(field clicks "$qs"))); q_inside=$((q_inside + $(field inside "$qs")))
  f_clicks=$((f_clicks + $(field clicks "$fs"))); f_inside=$((f_inside + $(field inside "$fs")))
  q_voiced="$(awk -v a="$q_voiced" -v b="$(field voiced_seconds "$qs")" 'BEGIN{print a+b}')"
  f_voiced="$(awk -v a="$f_voiced" -v b="$(field voiced_seconds "$fs")" 'BEGIN{print a+b}')"
done
q_rate="$(awk -v c="$q_clicks" -v v="$q_voiced" 'BEGIN{printf "%.2f", (v > 0 ? c / v : 0)}')"
f_rate="$(awk -v c="$f_clicks" -v v="$f_voiced" 'BEGIN{printf "%.2f", (v > 0 ? c / v : 0)}')"
over() { while read -r line; do field "$1" "$line"; done < "$figures" | grep -v '^$' | grep -v inf | median; }
echo "quenda:   $q_clicks clicks ($q_inside inside diphones) in $q_voiced voiced s: $q_rate per voiced second"
echo "festival: $f_clicks clicks ($f_inside inside diphones) in $f_voiced voiced s: $f_rate per voiced second"
echo "quenda against festival (median over $# sentences): log-spectral distance median $(over lsd_median) dB," \
  "95th percentile $(over lsd_p95) dB (unsmoothed $(over raw_lsd_median) / $(over raw_lsd_p95));" \
  "mel-cepstral $(over mcd_median) dB; envelope lag $(over lag_ms) ms"
echo "speech level: quenda $(over level_db) dBFS, festival $(over ref_level_db) dBFS;" \
  "pause peaks: quenda $(over pause_peak_db) dBFS, festival $(over ref_pause_peak_db) dBFS"
echo "WAVs in $out"
awk -v q="$q_rate" -v f="$f_rate" 'BEGIN{exit !(q <= f)}' || { echo "quenda shows more clicks than festival"; exit 1; }
