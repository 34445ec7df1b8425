#!/usr/bin/env bash
# quenda-say --play against a PulseAudio of its own whose only output is a
# pipe sink: what the sink wrote must hold the very samples quenda-say
# writes to a file. Status 77 (skipped) without pulseaudio, or when
# quenda-say was built without its library.
#   play_test.sh QUENDA_SAY
set -euo pipefail
say=$1
command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed: skipped"; exit 77; }
probe=$(PULSE_SERVER=unix:/nonexistent/quenda "$say" --play "Hi." 2>&1 || true)
if [[ $probe == *"built without PulseAudio"* ]]; then
  echo "quenda-say was built without PulseAudio's library (libpulse-dev): skipped"
  exit 77
fi
d=$(mktemp -d "${TMPDIR:-/tmp}/quenda-play-XXXXXX")
export XDG_RUNTIME_DIR=$d/run HOME=$d PULSE_SERVER=unix:$d/run/pulse/native
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
reader=""
cleanup() {
  pulseaudio --kill 2>/dev/null || true
  [ -n "$reader" ] && kill "$reader" 2>/dev/null || true
  rm -rf "$d"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$d/pulse.log" ] && grep -v "^W:" "$d/pulse.log" | tail -5 >&2; exit 1; }

# The sink runs at the voice's rate and format, so nothing is resampled, and
# writes what it plays into a FIFO in order (a null sink's monitor, which
# rewinds when a stream starts, would not give the samples exactly).
mkfifo "$d/sink"
cat "$d/sink" > "$d/played.raw" &
reader=$!
pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n --use-pid-file=yes \
  --load="module-pipe-sink file=$d/sink sink_name=out format=s16le rate=16000 channels=1 use_system_clock_for_timing=yes" \
  --load="module-native-protocol-unix" --log-target="file:$d/pulse.log" || fail "pulseaudio did not start"

text="Hello there. This is the sound card speaking."
"$say" --play "$text" 2>"$d/play.err" || fail "quenda-say --play failed: $(cat "$d/play.err")"
"$say" -o "$d/file.raw" "$text" || fail "quenda-say -o failed"
python3 - "$d/played.raw" "$d/file.raw" <<'PY' || fail "the played samples are not the file's"
import sys
played = open(sys.argv[1], "rb").read()
spoken = open(sys.argv[2], "rb").read()
assert len(spoken) > 32000, "too little speech"
at = played.find(spoken)
if at < 0 or at % 2:
    print("what was played (%d bytes) does not hold the %d bytes of the file" % (len(played), len(spoken)))
    sys.exit(1)
PY

# Lines from a pipe: the first is heard before the second is written.
printf 'One short line.\n' | "$say" -o "$d/line.raw" || fail "quenda-say -o on a line failed"
cat > "$d/heard.py" <<'PY'
import sys
played = open(sys.argv[1], "rb").read()[int(sys.argv[3]):]
line = open(sys.argv[2], "rb").read().strip(b"\0")
sys.exit(0 if line and line in played else 1)
PY
mkfifo "$d/lines"
before=$(stat -c %s "$d/played.raw")
"$say" --play < "$d/lines" 2>"$d/lines.err" &
player=$!
exec 3>"$d/lines"
printf 'One short line.\n' >&3
heard=0
for _ in $(seq 100); do
  if python3 "$d/heard.py" "$d/played.raw" "$d/line.raw" "$before"; then heard=1; break; fi
  sleep 0.1
done
printf 'And another.\n' >&3
exec 3>&-
wait "$player" || fail "quenda-say --play on a pipe failed: $(cat "$d/lines.err")"
[ "$heard" = 1 ] || fail "the first line was not played before the second was written"

# No sound server: a message saying how to save or play instead, status 2.
status=0
PULSE_SERVER=unix:$d/none "$say" --play "Hello." 2>"$d/none.err" || status=$?
[ "$status" = 2 ] || fail "--play without a server ended with status $status"
grep -q -- "-o OUT.wav" "$d/none.err" || fail "no advice without a server: $(cat "$d/none.err")"
echo "played samples equal the file's"
