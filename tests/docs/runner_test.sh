#!/usr/bin/env bash
# Each fail-*.md fixture holds one broken example: the runner must fail on it.
# pass-shown.md holds failing blocks that are only shown: the runner must pass.
set -u
source_dir=$1 build_dir=$2 fixtures=$3
runner="$(dirname "$0")/run_examples.sh"
status=0
for f in "$fixtures"/fail-*.md; do
  if "$runner" "$source_dir" "$build_dir" "$f" >/dev/null; then
    echo "the runner passed $f, which holds a failing example"
    status=1
  fi
done
if ! out=$("$runner" "$source_dir" "$build_dir" "$fixtures/pass-shown.md"); then
  echo "the runner failed pass-shown.md:"
  echo "$out"
  status=1
elif ! grep -q '^2 examples run, 0 failed' <<<"$out"; then
  echo "pass-shown.md should run exactly its two marked blocks: $out"
  status=1
fi
exit $status
