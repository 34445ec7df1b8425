#!/usr/bin/env bash
# --help and -h on every program of the tree: the usage on standard output,
# status 0, and no file made (a program that took --help for a file name
# would write or read one). Run in an empty folder.
#   help_test.sh SOURCE_DIR PROGRAM...
set -euo pipefail
src=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/quenda-help-XXXXXX")
trap 'rm -rf "$work"' EXIT
programs=("$@" "$src/tools/quenda-pho/quenda-pho" "$src/tools/festival-render/text-to-pho.py"
          "$src/tools/festival-render/festival-render.py" "$src/tools/festival-render/compare-clicks.sh")
failures=0
for p in "${programs[@]}"; do
  name=$(basename "$p")
  for flag in --help -h; do
    status=0
    out=$(cd "$work" && "$p" "$flag" 2>"$work/.err" </dev/null) || status=$?
    made=$(cd "$work" && ls -A | grep -v '^\.err$' || true)
    problem=""
    [ "$status" = 0 ] || problem="status $status"
    [ -n "$out" ] || problem="${problem:+$problem, }nothing on standard output"
    # The usage names the program (the shell script shows its own header).
    case "$out" in *"${name%.*}"*) ;; *) problem="${problem:+$problem, }no usage naming it" ;; esac
    [ -z "$made" ] || problem="${problem:+$problem, }made $made"
    if [ -n "$problem" ]; then
      echo "FAIL: $name $flag: $problem; stderr: $(head -c 300 "$work/.err")"
      failures=$((failures + 1))
      (cd "$work" && rm -rf -- ./* ./.[!.]* 2>/dev/null || true)
    fi
  done
done
[ "$failures" = 0 ] && echo "every program prints its usage for --help and -h"
exit $((failures > 0))
