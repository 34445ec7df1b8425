#!/usr/bin/env bash
# Renders pho files with Quenda (a voice built from kal) and with Festival's
# own kal voice, counts clicks in both with `quenda-db clicks`, and prints the
# clicks per voiced second of each. Status 1 when Quenda shows more.
#
#   tools/festival-render/compare-clicks.sh [-b BUILD] [-v VOICE] [-o OUTDIR] [-t DB] [-l] [PHO ...]
#
# -b the build folder holding quenda and quenda-db (default build), -v the
# voice (default voices/kal16), -o where the WAVs go (default BUILD/clicks),
# -t a click threshold in dB for both (default the tool's own), -l list each
# click. With no PHO, every examples/*.pho.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build"
voice="$root/voices/kal16"
out=""
threshold=()
list=0
while getopts "b:v:o:t:l" opt; do
  case $opt in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    v) voice="$OPTARG" ;;
    o) out="$OPTARG" ;;
    t) threshold=(--threshold "$OPTARG") ;;
    l) list=1 ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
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
if [ $# -eq 0 ]; then set -- "$root"/examples/*.pho; fi

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
q_clicks=0; q_voiced=0; q_inside=0; f_clicks=0; f_voiced=0; f_inside=0
printf "%-14s %22s %22s\n" "sentence" "quenda clicks/voiced s" "festival clicks/voiced s"
for pho in "$@"; do
  name="$(basename "$pho" .pho)"
  qwav="$out/$name.quenda.wav"
  fwav="$out/$name.festival.wav"
  "$quenda" "$voice" "$pho" "$qwav" 2> "$out/$name.quenda.log" || {
    echo "quenda failed on $pho:" >&2; cat "$out/$name.quenda.log" >&2; exit 2; }
  "$root/tools/festival-render/festival-render.py" "$pho" "$fwav"
  qreport="$("$dbtool" clicks "$qwav" --labels "$pho" --db "$voice" "${threshold[@]}")"
  freport="$("$dbtool" clicks "$fwav" --labels "$pho" --silence _ "${threshold[@]}")"
  if [ $list -eq 1 ]; then
    echo "--- quenda $name"; echo "$qreport"; echo "--- festival $name"; echo "$freport"
  fi
  qs="$(tail -1 <<<"$qreport")"; fs="$(tail -1 <<<"$freport")"
  printf "%-14s %8s in %6s s (%5s) %8s in %6s s (%5s)\n" "$name" \
    "$(field clicks "$qs")" "$(field voiced_seconds "$qs")" "$(field clicks_per_voiced_second "$qs")" \
    "$(field clicks "$fs")" "$(field voiced_seconds "$fs")" "$(field clicks_per_voiced_second "$fs")"
  q_clicks=$((q_clicks + $(field clicks "$qs"))); q_inside=$((q_inside + $(field inside "$qs")))
  f_clicks=$((f_clicks + $(field clicks "$fs"))); f_inside=$((f_inside + $(field inside "$fs")))
  q_voiced="$(awk -v a="$q_voiced" -v b="$(field voiced_seconds "$qs")" 'BEGIN{print a+b}')"
  f_voiced="$(awk -v a="$f_voiced" -v b="$(field voiced_seconds "$fs")" 'BEGIN{print a+b}')"
done
q_rate="$(awk -v c="$q_clicks" -v v="$q_voiced" 'BEGIN{printf "%.2f", (v > 0 ? c / v : 0)}')"
f_rate="$(awk -v c="$f_clicks" -v v="$f_voiced" 'BEGIN{printf "%.2f", (v > 0 ? c / v : 0)}')"
echo "quenda:   $q_clicks clicks ($q_inside inside diphones) in $q_voiced voiced s: $q_rate per voiced second"
echo "festival: $f_clicks clicks ($f_inside inside diphones) in $f_voiced voiced s: $f_rate per voiced second"
echo "WAVs in $out"
awk -v q="$q_rate" -v f="$f_rate" 'BEGIN{exit !(q <= f)}' || { echo "quenda shows more clicks than festival"; exit 1; }
