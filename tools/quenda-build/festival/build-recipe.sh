#!/bin/sh
# Builds a voice from one of Debian's Festival diphone packages with a recipe
# folder (tools/quenda-build/VOICE/): each VOICE/build.sh calls this.
#
#   festival/build-recipe.sh RECIPE_DIR PACKAGE GROUP_FILE QUENDA_BUILD OUTPUT
#
# The recipe folder holds
#   options        quenda-build options, '#' comments (one or more a line)
#   renames        lines OLD=NEW: phoneme renames, the source's name to the
#                  database's (comments: lines '# ...'; '#=_' is a rename)
#   voicing        voicing classes (quenda-build --voicing)
#   aliases        absent pairs and fallback rules (quenda-build --aliases)
#   notice         the first sections of the notice (what the voice is, its source)
#   modifications  the last section: the modifications made
# The notice, OUTPUT.NOTICE, is those sections with the package's copyright
# file between them, so that the database carries the licence as shipped.
set -eu
[ $# -eq 5 ] || { sed -n '5,6p' "$0" >&2; exit 2; }
recipe="$1"
package="$2"
group="$3"
builder="$4"
output="$5"
copyright="/usr/share/doc/$package/copyright"
[ -f "$group" ] || { echo "$group not found: install $package" >&2; exit 1; }
[ -f "$copyright" ] || { echo "$copyright not found: install $package" >&2; exit 1; }

notice="$output.NOTICE"
{
  cat "$recipe/notice"
  echo "---"
  # A line of dashes would split the licence into two strings.
  sed 's/^\( *\)---*\( *\)$/\1- - -\2/' "$copyright"
  echo "---"
  cat "$recipe/modifications"
} > "$notice"

set --
while read -r line; do
  case "$line" in ''|'#'|'# '*) continue ;; esac
  set -- "$@" --rename "$line"
done < "$recipe/renames"
# The options file's words, in order (no word holds a blank or a '#').
set -f
for word in $(sed 's/#.*//' "$recipe/options"); do
  set -- "$@" "$word"
done
exec "$builder" --group "$group" "$@" \
  --voicing "$recipe/voicing" \
  --aliases "$recipe/aliases" \
  --notice "$notice" \
  -o "$output"
