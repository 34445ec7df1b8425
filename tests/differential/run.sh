#!/usr/bin/env bash
# Differential run: the quenda program of this tree against the program of
# commit 8a2e4da (the last one before the engine became a library), on one
# corpus: the examples in every output format, the benchmark generator's
# texts, the command-line tests' inputs, the fuzz corpora, damaged databases
# and other error cases. Standard output, standard error, exit status and
# the output file must be the same bytes, apart from the program's deliberate
# changes since then, each allowed exactly (expected.py checks them):
#   - a WAV or AIFF header on standard output declares an unknown length:
#     the old bytes with the header's size fields set to 0xFFFFFFFF (AIFF's
#     frame count to 0);
#   - -i with the audio on standard output prints the information text on
#     standard error: the old standard output is that text followed by the
#     new standard output, and the new standard error is that text followed
#     by the old standard error;
#   - a fatal error other than a failed write leaves a WAV, AU or AIFF file
#     whose header counts the samples it holds: the old file with the
#     header's counts rewritten to them;
#   - --help where an option may stand prints the usage (what -h printed)
#     and ends with status 0.
#
# usage: tests/differential/run.sh [BUILD [COMMAND]]
#   BUILD: the built tree, default build; COMMAND: the program to hold against
#   the old one instead of BUILD/quenda, as words separated by spaces (for
#   example "node web/bin/quenda.mjs", the WebAssembly build), started with
#   argv[0] "quenda" as the native one is.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
base_commit=8a2e4da
jobs=${JOBS:-4}

new_quenda=$build/quenda
new_command=("$new_quenda")
if [ -n "${2:-}" ]; then
  read -r -a new_command <<< "$2"
  # A program named by a relative path is found from the cases' folder too.
  [ -e "${new_command[0]}" ] && new_command[0]=$(cd "$(dirname "${new_command[0]}")" && pwd)/$(basename "${new_command[0]}")
  for i in "${!new_command[@]}"; do
    [ "$i" -gt 0 ] && [ -e "${new_command[$i]}" ] && new_command[$i]=$(cd "$(dirname "${new_command[$i]}")" && pwd)/$(basename "${new_command[$i]}")
  done
fi
dbwrite=$build/tools/quenda-dbwrite/quenda-dbwrite
codevoice=$build/tools/quenda-codevoice/quenda-codevoice
pho=$build/tests/differential/differential_pho
for tool in "$new_quenda" "$dbwrite" "$codevoice" "$pho"; do
  [ -x "$tool" ] || { echo "differential: $tool is not built" >&2; exit 2; }
done

# The program before: built once per build folder.
# The address the compatibility messages end with is a build option of both:
# the program before is built with this build's.
homepage=$(cat "$build/homepage" 2>/dev/null || echo "https://quenda.example.org/")
old_dir=$build/differential-old
old_quenda=$old_dir/build/quenda
if [ ! -x "$old_quenda" ] || [ "$(cat "$old_dir/commit" 2>/dev/null)" != "$base_commit $homepage" ]; then
  echo "differential: building the program of $base_commit"
  rm -rf "$old_dir"
  mkdir -p "$old_dir/src"
  git -C "$root" archive "$base_commit" | tar -x -C "$old_dir/src"
  cmake -S "$old_dir/src" -B "$old_dir/build" -DQUENDA_TESTS=OFF -DQUENDA_BENCH=OFF \
        -DQUENDA_HOMEPAGE="$homepage" >/dev/null
  cmake --build "$old_dir/build" -j "$jobs" --target quenda >/dev/null
  echo "$base_commit $homepage" > "$old_dir/commit"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quenda-differential-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/run" "$work/res"
in=$work/in

# ---- Inputs ----------------------------------------------------------------
cp voices/kal16 "$in/kal16"
cp examples/*.pho "$in/"
"$codevoice" "$in/kal16" "$in/kal16-coded" >/dev/null
for seed in 1 2 3; do
  "$pho" "$in/kal16" "$seed" 20 > "$in/gen$seed.pho"
done
cp fuzz/corpus/phonetic_fuzz/* "$in/"
for f in fuzz/corpus/database_fuzz/*.db; do cp "$f" "$in/fuzz-$(basename "$f")"; done
for f in tests/database/seeds/*.txt; do
  "$dbwrite" "$f" "$in/seed-$(basename "$f" .txt).db"
done
# Damaged databases: each seed cut at every length, and with each byte
# inverted; the bundled voice cut at a few lengths.
damaged=()
while IFS= read -r name; do damaged+=("$name"); done < <(python3 - "$in" <<'EOF'
import glob, os, sys
folder = sys.argv[1]
for db in sorted(glob.glob(os.path.join(folder, 'seed-*.db'))):
    data = open(db, 'rb').read()
    name = os.path.basename(db)[:-3]
    for n in range(len(data)):
        cut = data[:n]
        flip = data[:n] + bytes([data[n] ^ 0xFF]) + data[n + 1:]
        for kind, content in (('cut', cut), ('flip', flip)):
            out = '%s-%s%d.db' % (name, kind, n)
            open(os.path.join(folder, out), 'wb').write(content)
            print(out)
EOF
)
for n in 0 10 23 100 1000 20000 60000 200000; do
  head -c "$n" "$in/kal16" > "$in/kal16-cut$n"
  damaged+=("kal16-cut$n")
done
printf 'RENAME a A\nCLONE aa AA\nTIME 1.2\nFREQ 0.9\nVOLUME 0.8\nFLUSH ##\nCOMMENT %%\n' > "$in/all.ini"
printf 'CLONE a A\nCLONE a B\n' > "$in/clone-twice.ini"
printf 'RENAME a A\nRENAME a B\n' > "$in/rename-twice.ini"
printf 'VOLUME 0\n' > "$in/volume0.ini"
printf 'VOICE 999\n' > "$in/voice999.ini"
printf 'remark: keep TIME abc here\n' > "$in/remark.ini"
printf 'IGNORE\nVOICE 22050\n' > "$in/ignore.ini"
printf '_ 50\nqq 100 50 120\nhh 80\n_ 50\n' > "$in/unknown.pho"
printf '_ 50\naa 100 50 0\n_ 50\n' > "$in/zero-pitch.pho"
mkdir "$in/folder"

# ---- Cases -----------------------------------------------------------------
# One case per line of the list: the arguments, words separated by tabs.
# Relative names: both programs run in the same folder, so messages match.
# "<FILE" as the first word feeds FILE on standard input.
cases=$work/cases
{
  printf '\n'  # no arguments: the banner
  printf '%s\n' -h -x "-x	db" "-s	-x	db" -v "-e	-I" "-q	-v	0" "-i"
  printf '%s\n' --help "-s	--help" "-v	2	--help	db" "-c	--help	kal16	hello.pho	out.wav" "--	--help"
  for f in "$in"/*.pho; do
    p=$(basename "$f")
    for out in out.wav out.au out.aiff out.aif out.raw OUT.WAV out.snd; do
      printf 'kal16\t%s\t%s\n' "$p" "$out"
    done
    printf 'kal16\t%s\t-\n' "$p"
    printf 'kal16\t%s\t-.wav\nkal16\t%s\t-.AIF\n' "$p" "$p"
    printf -- '-e\tkal16\t%s\tout.wav\n' "$p"
    printf -- '-s\t-v\t2.5\tkal16\t%s\tout.au\n' "$p"
    printf -- '-t\t1.7\t-f\t0.6\t-l\t22050\tkal16\t%s\tout.aiff\n' "$p"
    printf -- '-i\tkal16\t%s\t-\n' "$p"
    printf 'kal16-coded\t%s\tout.wav\n' "$p"
    printf -- '-e\t-c\t%%\t-F\t##\tkal16\t%s\tout.raw\n' "$p"
  done
  printf '<hello.pho\tkal16\t-\tout.wav\n'
  printf -- '-i\tkal16\thello.pho\t-.aiff\n-i\tkal16\tunknown.pho\t-.wav\n'
  printf 'kal16\thello.pho\tmissing.pho\tout.wav\nkal16\thello.pho\tmissing.pho\tout.aiff\n'
  printf '<gen1.pho\t-e\tkal16\t-\t-\n'
  printf 'kal16\thello.pho\tweather.pho\tgen2.pho\tout.wav\n'
  printf -- '-R\taa AA\tkal16\thello.pho\tout.wav\n'
  printf -- '-C\taa AA ax AX\tkal16\thello.pho\tout.wav\n'
  printf -- '-R\ta A b\tkal16\thello.pho\tout.wav\n'
  printf -- '-R\ta A a B\tkal16\thello.pho\tout.wav\n'
  printf -- '-C\ta A a B\tkal16\thello.pho\tout.wav\n'
  printf -- '-R\t_ pau\tkal16\thello.pho\tout.wav\n'
  for ini in all clone-twice rename-twice volume0 voice999 remark ignore missing; do
    printf -- '-I\t%s.ini\tkal16\thello.pho\tout.wav\n' "$ini"
  done
  printf -- '-I\tfolder\tdb\n'
  for v in 0 -2 abc "" 1e-50 nan 0.5 3; do printf -- '-v\t%s\tdb\n' "$v"; done
  for v in 0 -2 abc 2; do printf -- '-f\t%s\tdb\n-t\t%s\tdb\n' "$v" "$v"; done
  for v in 999 48001 -1 65535 99999999999999999999 0 abc 65536 1000 48000 66536 22050 -64536; do
    printf -- '-l\t%s\tdb\n' "$v"
  done
  printf -- '-sei\tdb\n-v2\t-t\t3\t-f1.5\t-l16000\tdb\n-v\t2\tdb\t-v\t0\t-x\tout.wav\n'
  printf 'kal16\n'
  printf 'kal16\thello.pho\n'
  printf 'missing.db\thello.pho\tout.wav\n'
  printf 'folder\thello.pho\tout.wav\n'
  printf 'kal16\tmissing.pho\tout.wav\n'
  printf 'kal16\thello.pho\tmissing/out.wav\n'
  printf 'kal16\thello.pho\t/dev/full\n'
  printf 'kal16\tunknown.pho\tout.wav\n'
  printf -- '-e\tkal16\tunknown.pho\tout.wav\n'
  printf 'kal16\tzero-pitch.pho\tout.wav\n'
  for p in crlf_open_pair escapes lone_number numbers.pho patterns.pho phones values; do
    printf 'kal16\t%s\tout.raw\n-e\tkal16\t%s\tout.raw\n' "$p" "$p"
  done
  for db in fuzz-coding0_16.db fuzz-coding0_8.db fuzz-coding1.db fuzz-coding3.db \
            seed-coding0_16.db seed-coding0_8.db seed-coding1.db seed-coding3.db; do
    printf '%s\thello.pho\tout.wav\n-e\t-i\t%s\tphones\tout.wav\n' "$db" "$db"
  done
  for db in "${damaged[@]}"; do
    printf -- '-e\t%s\tphones\tout.wav\n' "$db"
  done
} > "$cases"

# ---- Runs ------------------------------------------------------------------
# Runs one case with the program (the words of the array named by its first
# argument) given as argv[0] "quenda" and keeps standard output, standard
# error, the status and the output files.
old_command=("$old_quenda")
run_case() {
  local -n program=$1
  local line=$2 result=$3
  local -a args=()
  local input=/dev/null
  [ -n "$line" ] && IFS=$'\t' read -r -a args <<< "$line"
  if [ ${#args[@]} -gt 0 ] && [ "${args[0]:0:1}" = "<" ]; then
    input=${args[0]:1}
    args=("${args[@]:1}")
  fi
  rm -f out.* OUT.*
  local status=0
  (exec -a quenda "${program[@]}" "${args[@]}") < "$input" > "$result.out" 2> "$result.err" || status=$?
  echo "$status" > "$result.status"
  for f in out.* OUT.*; do
    [ -e "$f" ] && cp "$f" "$result.file-$f"
  done
  return 0
}

cd "$in"
count=0
failures=0
# Cases whose bytes differ: kept for expected.py, which decides at the end
# whether each difference is one of the allowed ones.
pending=$work/pending
mkdir -p "$pending"
while IFS= read -r line || [ -n "$line" ]; do
  count=$((count + 1))
  run_case old_command "$line" "$work/res/old"
  run_case new_command "$line" "$work/res/new"
  differ=""
  for part in out err status; do
    cmp -s "$work/res/old.$part" "$work/res/new.$part" || differ="$differ $part"
  done
  for f in "$work"/res/old.file-* "$work"/res/new.file-*; do
    [ -e "$f" ] || continue
    other=${f/\/old.file-/\/new.file-}
    [ "$other" = "$f" ] && other=${f/\/new.file-/\/old.file-}
    cmp -s "$f" "$other" 2>/dev/null || differ="$differ $(basename "$f")"
  done
  if [ -n "$differ" ]; then
    mkdir "$pending/$count"
    mv "$work"/res/* "$pending/$count/"
    printf '%s\n' "$line" > "$pending/$count/case"
  fi
  rm -f "$work"/res/*
done < "$cases"

(exec -a quenda "$old_quenda" -h) > "$work/usage" || true
failures=$(python3 "$root/tests/differential/expected.py" "$pending" "$work/usage")

echo "differential: $count cases, $failures differ"
[ "$failures" -eq 0 ]
