#!/usr/bin/env bash
# Runs the runnable examples of Markdown files and fails when one fails.
#
#   run_examples.sh SOURCE_DIR BUILD_DIR FILE.md...
#
# Runnable examples are fenced blocks whose info string says so:
#   ```pho               pho text, spoken with build/quenda voices/kal16: it
#                        must end with status 0 and give audio
#   ```pho status=N      pho text that must end with status N
#   ```sh run            shell commands, run with bash -e -o pipefail; status 0
#   ```sh run needs=CMD  the same, skipped when CMD is not installed
# Other fences (```, ```sh, ```text ...) are shown, not run.
# Each example runs in a folder of its own where build/, voices/, examples/
# and docs/ lead to the build and the checkout, so the commands read as a
# user in the checkout would type them, and nothing is written there.
set -u
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
shift 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
ran=0
skipped=0
for doc in "$@"; do
  name=$(basename "$doc" .md)
  out="$scratch/$name"
  mkdir -p "$out"
  # One file per runnable block: NNN.pho or NNN.sh, with NNN.info holding
  # "line kind status needs".
  awk -v out="$out" '
    function flush_block() { close(file); close(info) }
    !inblock && /^ *```/ {
      # A fence may be indented (inside a list item); its lines lose as
      # much indentation.
      indent = match($0, /```/) - 1
      fence = substr($0, indent + 4)
      n_words = split(fence, w, /[ \t]+/)
      kind = ""; status = 0; needs = "-"
      if (w[1] == "pho") kind = "pho"
      else if (w[1] == "sh" && n_words >= 2 && w[2] == "run") kind = "sh"
      for (i = 2; i <= n_words; i++) {
        if (w[i] ~ /^status=[0-9]+$/) status = substr(w[i], 8)
        if (w[i] ~ /^needs=/) needs = substr(w[i], 7)
      }
      inblock = 1
      if (kind != "") {
        count++
        id = sprintf("%03d", count)
        file = out "/" id "." kind
        info = out "/" id ".info"
        printf "" > file
        print NR, kind, status, needs > info
      }
      next
    }
    inblock && /^ *```[ \t]*$/ {
      if (kind != "") flush_block()
      inblock = 0; kind = ""
      next
    }
    inblock && kind != "" {
      line = $0
      for (i = 0; i < indent && substr(line, 1, 1) == " "; i++) line = substr(line, 2)
      print line > file
    }
  ' "$doc"

  for info in "$out"/*.info; do
    [ -e "$info" ] || continue
    read -r line kind status needs < "$info"
    block="${info%.info}.$kind"
    where="$doc:$line"
    if [ "$needs" != "-" ] && ! command -v "$needs" >/dev/null 2>&1; then
      echo "SKIP $where: needs $needs"
      skipped=$((skipped + 1))
      continue
    fi
    work="${info%.info}.d"
    mkdir -p "$work"
    ln -s "$build_dir" "$work/build"
    for d in voices examples docs; do ln -s "$source_dir/$d" "$work/$d"; done
    ran=$((ran + 1))
    if [ "$kind" = pho ]; then
      (cd "$work" && build/quenda voices/kal16 "$block" out.raw) >"$work/log" 2>&1
      got=$?
      size=$(stat -c %s "$work/out.raw" 2>/dev/null || echo 0)
      if [ "$got" != "$status" ] || { [ "$status" = 0 ] && [ "$size" = 0 ]; }; then
        echo "FAIL $where: pho example ended with status $got ($size bytes of audio), expected $status"
        sed 's/^/    /' "$work/log"
        failed=$((failed + 1))
      fi
    else
      (cd "$work" && bash -e -o pipefail "$block") >"$work/log" 2>&1
      got=$?
      if [ "$got" != "$status" ]; then
        echo "FAIL $where: sh example ended with status $got, expected $status"
        sed 's/^/    /' "$block" "$work/log"
        failed=$((failed + 1))
      fi
    fi
  done
done

echo "$ran examples run, $failed failed, $skipped skipped"
[ "$failed" = 0 ] || exit 1
# ctest shows a skip when examples were left out for a missing program.
[ "$skipped" = 0 ] || exit 77
exit 0
