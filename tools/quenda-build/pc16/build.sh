#!/bin/sh
# Builds the voice pc16 from Debian's festvox-itapc16k.
#
#   tools/quenda-build/pc16/build.sh QUENDA_BUILD OUTPUT [GROUP_FILE]
#
# QUENDA_BUILD is the quenda-build program; GROUP_FILE defaults to the
# installed package's grouped diphone file. Also writes OUTPUT.NOTICE.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 2 ] || { sed -n '4,7p' "$0" >&2; exit 2; }
exec "$here/../festival/build-recipe.sh" "$here" festvox-itapc16k \
  "${3:-/usr/share/festival/voices/italian/pc_diphone/group/pc_diphone.group}" "$1" "$2"
