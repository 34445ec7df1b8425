#!/usr/bin/env bash
# Speed of quenda-say on a text of about ten minutes of speech, spoken to a
# WAV file, against flite -voice kal16 -f on the same text (flite is
# installed when missing); and the share of the text front end, measured as
# the same run writing only the pho text. Then the program QUENDA (default:
# the one of quenda-say's build) on that pho text, the same speech, against
# flite on the text; and quenda-say against flite with both pinned to one
# processor, so that CPU time is compared without quenda-say's threads.
# The rows starting with "|" are the summary table's.
#   bench/say_speed.sh [QUENDA_SAY [RUNS [QUENDA]]]
set -euo pipefail
cd "$(dirname "$0")/.."

say="${1:-build/tools/quenda-say/quenda-say}"
runs="${2:-3}"
[ -x "$say" ] || { echo "no $say: build quenda-say first" >&2; exit 2; }
runs="${runs:-3}"
quenda="${3:-$(dirname "$say")/../../quenda}"
[ -x "$quenda" ] || { echo "no $quenda: build quenda first" >&2; exit 2; }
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

python3 - "$say" "$text" "$work" "$runs" "$quenda" <<'PY'
import os, resource, subprocess, sys, time, wave

say, text, work, runs, quenda = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]

def best(cmd):
    """The best elapsed time of several runs, and the CPU time of that run."""
    result = None
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        elapsed = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        if result is None or elapsed < result[0]:
            result = (elapsed, cpu)
    return result

def seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()

q = best([say, "-f", text, "-o", f"{work}/q.wav"])
p = best([say, "--pho", "-f", text, "-o", f"{work}/q.pho"])
f = best(["flite", "-voice", "kal16", "-f", text, "-o", f"{work}/f.wav"])
qs, fs = seconds(f"{work}/q.wav"), seconds(f"{work}/f.wav")
words = len(open(text).read().split())
print(f"text: {words} words; best of {runs} runs each")
print(f"quenda-say          {q[0]:7.3f} s elapsed, {q[1]:6.3f} s CPU, for {qs:6.1f} s of speech ({qs / q[0]:6.0f}x real time)")
print(f"  its front end     {p[0]:7.3f} s elapsed, {p[1]:6.3f} s CPU (the same run writing the pho text only):"
      f" {100 * p[1] / q[1]:4.1f} % of the CPU time")
print(f"flite -voice kal16  {f[0]:7.3f} s elapsed, {f[1]:6.3f} s CPU, for {fs:6.1f} s of speech ({fs / f[0]:6.0f}x real time)")
print(f"quenda-say is {f[0] / q[0]:.1f} times as fast (elapsed), {f[1] / q[1]:.1f} times (CPU)")

# The same speech from its pho text: the engine alone against flite's whole run.
e = best([quenda, "voices/kal16", f"{work}/q.pho", f"{work}/e.wav"])
es = seconds(f"{work}/e.wav")
print(f"quenda on its pho   {e[0]:7.3f} s elapsed, {e[1]:6.3f} s CPU, for {es:6.1f} s of speech ({es / e[0]:6.0f}x real time)")

# Both on one processor, the last this process may use.
cpu = str(max(os.sched_getaffinity(0)))
qp = best(["taskset", "-c", cpu, say, "-f", text, "-o", f"{work}/q1.wav"])
fp = best(["taskset", "-c", cpu, "flite", "-voice", "kal16", "-f", text, "-o", f"{work}/f1.wav"])
rows = [
    f"| Flite kal16 (text) / quenda (same speech, pho) | {f[0] / e[0]:.1f}x wall, "
    f"{(f[0] / fs) / (e[0] / es):.1f}x per audio second | flite {f[0] * 1000:.0f} ms, quenda {e[0] * 1000:.1f} ms |",
    f"| Flite / quenda-say, text to WAV, both on CPU {cpu} | {fp[1] / qp[1]:.2f}x CPU ({fp[0] / qp[0]:.2f}x wall) | "
    f"flite {fp[1]:.3f} s CPU, quenda-say {qp[1]:.3f} s CPU |",
]
print("\n".join(rows))
# make bench gathers the rows of its run in the file QUENDA_BENCH_TABLE names.
if os.environ.get("QUENDA_BENCH_TABLE"):
    with open(os.environ["QUENDA_BENCH_TABLE"], "a") as table:
        table.write("\n".join(rows) + "\n")
PY
