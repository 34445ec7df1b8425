#!/bin/sh
# `make voices`: installs each voice's Debian package when missing, builds the
# voices of festival/voices.list into BUILD/voices/, prints their SHA-256 and
# checks them against voices/SHA256SUMS.
#
#   tools/quenda-build/festival/make-voices.sh BUILD
#
# BUILD is the build folder, with quenda-build built in it.
set -eu
[ $# -eq 1 ] || { sed -n '6,8p' "$0" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="$(cd "$1" && pwd)"
list="$here/voices.list"
names=$(sed 's/#.*//' "$list" | awk 'NF { print $1 }')
packages=$(sed 's/#.*//' "$list" | awk 'NF { print $2 }')

missing=
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing$missing"
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing ||
    { $SUDO apt-get update && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing; }
fi

mkdir -p "$build/voices"
for n in $names; do
  "$here/../$n/build.sh" "$build/tools/quenda-build/quenda-build" "$build/voices/$n"
done

cd "$build/voices"
echo "SHA-256 of the built voices (tools/quenda-build/update-sums.sh $1 records them):"
# shellcheck disable=SC2086
sha256sum $names
if sha256sum -c "$root/voices/SHA256SUMS"; then
  echo "every voice in $build/voices matches voices/SHA256SUMS"
else
  echo "a built voice differs from voices/SHA256SUMS" >&2
  exit 1
fi
