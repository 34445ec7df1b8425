#!/bin/sh
# Builds into OUTPUT_DIR each voice of tools/quenda-build/festival/voices.list
# whose Debian package is installed; the others are left out with a note.
#
#   tests/voices/build-installed.sh QUENDA_BUILD OUTPUT_DIR
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
recipes="$here/../../tools/quenda-build"
[ $# -eq 2 ] || { sed -n '5p' "$0" >&2; exit 2; }
mkdir -p "$2"
sed 's/#.*//' "$recipes/festival/voices.list" | while read -r name package rest; do
  [ -n "$name" ] || continue
  if [ -f "/usr/share/doc/$package/copyright" ]; then
    "$recipes/$name/build.sh" "$1" "$2/$name" > "$2/$name.log"
    echo "built $2/$name"
  else
    echo "$package is not installed: $name not built (make voices installs it)"
  fi
done
