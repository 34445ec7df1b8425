#!/usr/bin/env bash
# quenda-say --play against a PulseAudio of its own with a null sink: what
# the sink's monitor captured must hold the very samples quenda-say writes
# to a file. Status 77 (skipped) without pulseaudio and parec.
#   play_test.sh QUENDA_SAY
set -euo pipefail
say=$1
for p in pulseaudio parec pacat pactl; do
  command -v "$p" >/dev/null || { echo "$p is not installed: skipped"; exit 77; }
done
d=$(mktemp -d "${TMPDIR:-/tmp}/quenda-play-XXXXXX")
export XDG_RUNTIME_DIR=$d/run HOME=$d PULSE_SERVER=unix:$d/run/pulse/native
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$d"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$d/pulse.log" ] && tail -5 "$d/pulse.log" >&2; exit 1; }

# The sink runs at the voice's rate and format, so nothing is resampled.
pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n --use-pid-file=yes \
  --load="module-null-sink sink_name=cap rate=16000 format=s16le channels=1" \
  --load="module-native-protocol-unix" --log-target="file:$d/pulse.log" || fail "pulseaudio did not start"
parec -d cap.monitor --format=s16le --rate=16000 --channels=1 --latency-msec=20 > "$d/cap.raw" &
pids+=($!)
# A muted stream of zeros keeps the sink running, so the capture is under
# way before quenda-say plays (its zeros add nothing to the mix).
pacat --format=s16le --rate=16000 --channels=1 --volume=0 /dev/zero &
pids+=($!)
for _ in $(seq 200); do
  [ "$(stat -c %s "$d/cap.raw")" -gt 3200 ] && break
  sleep 0.05
done
[ "$(stat -c %s "$d/cap.raw")" -gt 3200 ] || fail "the capture did not start"

text="Hello there. This is the sound card speaking."
"$say" --play "$text" 2>"$d/play.err" || fail "quenda-say --play failed: $(cat "$d/play.err")"
"$say" -o "$d/file.raw" "$text" || fail "quenda-say -o failed"
sleep 0.3
python3 - "$d/cap.raw" "$d/file.raw" <<'PY' || fail "the captured samples are not the file's"
import sys
captured = open(sys.argv[1], "rb").read()
spoken = open(sys.argv[2], "rb").read()
assert len(spoken) > 32000, "too little speech"
at = captured.find(spoken)
if at < 0 or at % 2:
    print("the capture (%d bytes) does not hold the %d bytes of the file" % (len(captured), len(spoken)))
    sys.exit(1)
PY

# No sound server: a message saying how to save or play instead, status 2.
PULSE_SERVER=unix:$d/none "$say" --play "Hello." 2>"$d/none.err" && fail "--play without a server succeeded"
grep -q -- "-o OUT.wav" "$d/none.err" || fail "no advice without a server: $(cat "$d/none.err")"
echo "played samples equal the file's"
