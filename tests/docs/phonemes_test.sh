#!/usr/bin/env bash
# Holds docs/phonemes.md's kal16 table against the voice: the table names
# every plain phoneme of the voice (those of its diphone list, without the
# cluster recordings such as s_ and _t), and every example transcription
# is spoken without a missing diphone.
set -u
source_dir=$1 build_dir=$2
doc="$source_dir/docs/phonemes.md"
voice="$source_dir/voices/kal16"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# The rows of the kal16 table: | `name` | word | `phones` |
awk '/^## kal16/ {on = 1; next} /^## / {on = 0} on && /^\| `/' "$doc" > "$work/rows"
[ -s "$work/rows" ] || fail "no kal16 table in $doc"
sed -E 's/^\| `([^`]*)`.*/\1/' "$work/rows" | sort > "$work/documented"

"$build_dir/tools/quenda-db/quenda-db" list "$voice" > "$work/list" || fail "quenda-db list failed"
awk 'NR > 1 {split($2, p, "-"); print p[1]; print p[2]}' "$work/list" |
  grep -v -E '^_[a-z]|[a-z]_$' | sort -u > "$work/voice"
diff "$work/voice" "$work/documented" > "$work/diff" ||
  fail "the table and the voice differ (< voice, > table):$(echo; cat "$work/diff")"

# Each transcription as a word between silences, one pitch target per phone.
{
  echo "_ 100"
  sed -nE 's/^\| `[^`]*` \| [^|]* \| `([^`]+)` \|$/\1/p' "$work/rows" | while read -r phones; do
    for p in $phones; do echo "$p 90 (50,110)"; done
    echo "_ 100"
  done
} > "$work/words.pho"
[ "$(wc -l < "$work/words.pho")" -gt 100 ] || fail "too few transcriptions read from the table"
"$build_dir/quenda" "$voice" "$work/words.pho" "$work/words.raw" 2> "$work/err" ||
  fail "speaking the table's words failed: $(cat "$work/err")"
