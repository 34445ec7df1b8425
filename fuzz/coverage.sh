#!/usr/bin/env bash
# Line coverage of src/ and cli/ reached by replaying fuzz corpora.
# usage: fuzz/coverage.sh TARGET[=CORPUS] ...   (CORPUS: default fuzz/corpus/TARGET)
# Builds the replay drivers and the program with clang's source-based
# coverage in build-cov/ (COV_BUILD), replays the corpora, and prints the
# share of lines run per folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${COV_BUILD:-build-cov}"
flags="-fprofile-instr-generate -fcoverage-mapping"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DQUENDA_TESTS=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
fi
profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
# Every replay driver and the program are given to llvm-cov, so the lines
# counted are the same whichever corpora ran.
cmake --build "$build" -j "${JOBS:-4}" --target quenda \
  $(for f in fuzz/*_fuzz.cpp; do echo "replay_$(basename "$f" .cpp)"; done) >/dev/null
objects=("$build/quenda")
for f in fuzz/*_fuzz.cpp; do objects+=(-object "$build/fuzz/replay_$(basename "$f" .cpp)"); done
for arg in "$@"; do
  target="${arg%%=*}"
  corpus="fuzz/corpus/$target"
  [ "$arg" != "$target" ] && corpus="${arg#*=}"
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" "$build/fuzz/replay_$target" "$corpus" >/dev/null 2>&1
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
# Lines per folder (src/<part>/, cli/) and in all.
llvm-cov report "${objects[@]}" -instr-profile="$profiles/all.profdata" "$PWD/src" "$PWD/cli" |
  awk -v root="$PWD/" '
    $1 ~ /\.(cpp|h)$/ {
      f = $1; sub(root, "", f); n = split(f, p, "/")
      part = (p[1] == "src" && n > 2) ? p[1] "/" p[2] : p[1]
      lines[part] += $8; missed[part] += $9; all += $8; allmissed += $9
    }
    END {
      for (part in lines) printf "%-14s %5d lines %6.2f %%\n", part, lines[part], 100 * (lines[part] - missed[part]) / lines[part]
      printf "%-14s %5d lines %6.2f %%\n", "src/ + cli/", all, 100 * (all - allmissed) / all
    }' | sort
