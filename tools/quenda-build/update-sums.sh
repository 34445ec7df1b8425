#!/bin/sh
# Rewrites voices/SHA256SUMS from the voices `make voices` built, after a
# change of the builder or of a recipe has changed them on purpose.
#
#   tools/quenda-build/update-sums.sh [BUILD]     (BUILD defaults to build)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
names=$(sed 's/#.*//' "$here/festival/voices.list" | awk 'NF { print $1 }')
for n in $names; do
  [ -f "$build/voices/$n" ] || { echo "$build/voices/$n is missing: run make voices first" >&2; exit 1; }
done
# shellcheck disable=SC2086
(cd "$build/voices" && sha256sum $names) > "$root/voices/SHA256SUMS.part"
mv "$root/voices/SHA256SUMS.part" "$root/voices/SHA256SUMS"
cat "$root/voices/SHA256SUMS"
