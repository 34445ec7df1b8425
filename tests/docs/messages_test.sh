#!/usr/bin/env bash
# Every message of the program's tables (src/common/messages.h, the library's,
# and cli/messages.h, the command line's) is in
# docs/troubleshooting.md: each piece of its text between the printf
# conversions and the line ends, where it is long enough to say something,
# is found there word for word. The usage text is the exception.
set -u
source_dir=$1
doc="$source_dir/docs/troubleshooting.md"
status=0
list=$(mktemp)
trap 'rm -f "$list"' EXIT
# One message a line: NAME<TAB>text with \n kept as the two characters.
awk '
  /constexpr const char\* MSG_/ {
    name = $0; sub(/.*constexpr const char\* /, "", name); sub(/ .*/, "", name)
    text = ""; collecting = 1
  }
  collecting {
    line = $0
    while (match(line, /"([^"\\]|\\.)*"/)) {
      text = text substr(line, RSTART + 1, RLENGTH - 2)
      line = substr(line, RSTART + RLENGTH)
    }
    if ($0 ~ /;[ \t]*$/) { print name "\t" text; collecting = 0 }
  }
' "$source_dir/src/common/messages.h" "$source_dir/cli/messages.h" > "$list"
[ "$(wc -l < "$list")" -gt 30 ] || { echo "too few messages read from messages.h"; exit 1; }
while IFS=$'\t' read -r name text; do
  [ "$name" = MSG_USAGE ] && continue
  # Split at line ends and at conversions such as %s, %i, %c.
  pieces=$(sed -e 's/\\n/\n/g' -e 's/%l*[a-z]/\n/g' <<<"$text")
  while IFS= read -r piece; do
    piece=$(sed -e 's/^[ :]*//' -e 's/[ :]*$//' <<<"$piece")
    [ ${#piece} -ge 5 ] || continue
    if ! grep -qF -- "$piece" "$doc"; then
      echo "$name: '$piece' is not in docs/troubleshooting.md"
      status=1
    fi
  done <<<"$pieces"
done < "$list"
exit $status
