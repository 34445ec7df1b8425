#!/usr/bin/env bash
# Installs the build into an empty prefix, then builds a small C program
# against the installation the two ways a host project would (pkg-config,
# with the shared and with the static library, and find_package) and runs
# each on the installed voice.
# Then uses the installed tree as a user would, with only the environment
# the README tells a user to set: every program, its man page, voices by name,
# the Python package.
#   install_test.sh BUILD_DIR WORK_DIR LIBDIR C_COMPILER SANITIZED [FLAGS...]
# FLAGS are the build's sanitizer options, which a program linking its
# libraries needs too.
set -euo pipefail
build=$1 work=$2 libdir=$3 cc=$4 sanitized=$5
shift 5
flags=("$@")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
# The voices built before installing: another test may be building more.
built_notices=("$build"/voices/*.NOTICE)
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# What a user of the installation finds.
for f in include/quenda/quenda.h include/quenda/quenda_types.h include/quenda/quenda_text.h \
         "$libdir/libquenda.so" "$libdir/libquenda.so.2" "$libdir/libquenda.a" \
         "$libdir/pkgconfig/quenda.pc" "$libdir/cmake/Quenda/QuendaConfig.cmake" \
         "$libdir/cmake/Quenda/QuendaConfigVersion.cmake" "$libdir/cmake/Quenda/QuendaTargets.cmake" \
         bin/quenda share/man/man1/quenda.1 share/quenda/voices/kal16 share/quenda/voices/kal16.NOTICE; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# The headers are the whole interface.
# (quenda_audio.h, the programs' output stage, comes with libquenda_audio when that is built.)
headers=$(cd "$prefix/include" && find . -type f ! -name quenda_audio.h | sort | tr '\n' ' ')
[ "$headers" = "./quenda/quenda.h ./quenda/quenda_text.h ./quenda/quenda_types.h " ] ||
  fail "installed headers other than quenda/quenda{,_types,_text}.h: $headers"
soname=$(readelf -d "$prefix/$libdir/libquenda.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libquenda.so.2" ] || fail "soname is '$soname'"
# Only the header's calls are exported.
others=$(nm -D --defined-only "$prefix/$libdir/libquenda.so" | awk '$2 != "A" && $3 !~ /^quenda_/ {print $3}')
[ -z "$others" ] || fail "libquenda.so exports more than the quenda_ calls: $(echo $others | head -c 300)"
grep -q "^prefix=$prefix\$" "$prefix/$libdir/pkgconfig/quenda.pc" || fail "quenda.pc does not name the prefix"

voice=$prefix/share/quenda/voices/kal16
"$prefix/bin/quenda" "$voice" "$here/../../examples/hello.pho" "$work/hello.wav" || fail "the installed quenda failed"
[ -s "$work/hello.wav" ] || fail "the installed quenda wrote nothing"

run() {
  local what=$1
  shift
  echo "== $what"
  "$@" || fail "$what: the program failed"
}

needs_libquenda() { readelf -d "$1" | grep -q 'NEEDED.*\[libquenda\.so\.2\]'; }

# pkg-config, shared library.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
read -r -a pc_shared <<<"$(pkg-config --cflags --libs quenda)"
"$cc" "${flags[@]}" "$here/consumer.c" -o "$work/pc_shared" "${pc_shared[@]}" || fail "pkg-config shared build"
needs_libquenda "$work/pc_shared" || fail "pc_shared does not use libquenda.so.2"
run "pkg-config, shared" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/pc_shared" "$voice"

# pkg-config --static: the archive named, with the libraries it needs.
read -r -a pc_static <<<"$(pkg-config --static --cflags --libs quenda | sed 's/-lquenda\b/-l:libquenda.a/')"
"$cc" "${flags[@]}" "$here/consumer.c" -o "$work/pc_static" "${pc_static[@]}" || fail "pkg-config static build"
! needs_libquenda "$work/pc_static" || fail "pc_static still needs libquenda.so.2"
run "pkg-config --static" "$work/pc_static" "$voice"

# find_package(Quenda), both targets.
cmake -S "$here/project" -B "$work/project" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$work/project.log" 2>&1 ||
  { cat "$work/project.log"; fail "find_package project configure"; }
cmake --build "$work/project" >>"$work/project.log" 2>&1 || { cat "$work/project.log"; fail "find_package project build"; }
needs_libquenda "$work/project/consumer_shared" || fail "consumer_shared does not use libquenda.so.2"
! needs_libquenda "$work/project/consumer_static" || fail "consumer_static still needs libquenda.so.2"
run "find_package, Quenda::quenda" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/project/consumer_shared" "$voice"
run "find_package, Quenda::quenda_static" "$work/project/consumer_static" "$voice"

# The text front end, where it was built: its own library, exporting its
# calls only, and a C++ host linking it through pkg-config quenda-text and
# through Quenda::text.
if [ -e "$prefix/$libdir/libquenda_text.so" ]; then
  cxx=${CXX:-c++}
  text_soname=$(readelf -d "$prefix/$libdir/libquenda_text.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$text_soname" = "libquenda_text.so.2" ] || fail "the text library's soname is '$text_soname'"
  others=$(nm -D --defined-only "$prefix/$libdir/libquenda_text.so" | awk '$2 != "A" && $3 !~ /^quenda_text_/ {print $3}')
  [ -z "$others" ] || fail "libquenda_text.so exports more than the quenda_text_ calls: $(echo $others | head -c 300)"
  [ -e "$prefix/$libdir/pkgconfig/quenda-text.pc" ] || fail "quenda-text.pc is not installed"
  read -r -a pc_text <<<"$(pkg-config --cflags --libs quenda-text)"
  "$cxx" "${flags[@]}" "$here/text_host.cpp" -o "$work/pc_text" "${pc_text[@]}" || fail "pkg-config quenda-text build"
  run "pkg-config quenda-text, C++" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/pc_text" "$voice"
  cmake -S "$here/project" -B "$work/text_project" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_COMPILER="$cxx" -DQUENDA_TEXT_HOST=ON -DCMAKE_C_FLAGS="${flags[*]}" \
        -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$work/text_project.log" 2>&1 ||
    { cat "$work/text_project.log"; fail "Quenda::text project configure"; }
  cmake --build "$work/text_project" --target text_host >>"$work/text_project.log" 2>&1 ||
    { cat "$work/text_project.log"; fail "Quenda::text project build"; }
  run "find_package, Quenda::text" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/text_project/text_host" "$voice"
fi

# ---- As a user meets it ------------------------------------------------------
# Only the environment the README's install section sets (PATH, and
# PYTHONPATH where make install said no Python looks), from an empty folder
# far from the build tree.
examples=$(cd "$here/../../examples" && pwd)
user=$work/user
mkdir -p "$user/home"
user_env=(env -i "HOME=$user/home" "PATH=$prefix/bin:/usr/bin:/bin" "LANG=C.UTF-8")
if [ -d "$prefix/lib/python3/site-packages" ]; then
  user_env+=("PYTHONPATH=$prefix/lib/python3/site-packages")
fi
as_user() { (cd "$user" && "${user_env[@]}" "$@"); }

# The programs a user runs, each with its man page; the test programs stay out.
programs=(quenda quenda-db quenda-build quenda-codevoice quenda-pho)
[ -x "$build/tools/quenda-say/quenda-say" ] && programs+=(quenda-say)
[ -x "$build/tools/quenda-server/quenda-server" ] && programs+=(quenda-server)
installed=$(cd "$prefix/bin" && ls | sort | tr '\n' ' ')
wanted=$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')
[ "$installed" = "$wanted" ] || fail "bin holds '$installed', not '$wanted'"
for p in "${programs[@]}"; do
  page=$prefix/share/man/man1/$p.1
  [ -f "$page" ] || fail "no man page for $p"
  ! grep -q '@[A-Z]*@' "$page" || fail "$p.1 keeps a placeholder"
  grep -q "/usr/local" "$page" && [ "$prefix" != /usr/local ] && fail "$p.1 names /usr/local, not $prefix"
  text=$(MANWIDTH=80 as_user man -l "$page" 2>"$work/man.err") || fail "man -l $p.1: $(cat "$work/man.err")"
  # A long prefix cannot be justified; any other warning is a fault of the page.
  ! grep -v -e "cannot adjust line" -e '^$' "$work/man.err" || fail "man -l $p.1 warns: $(cat "$work/man.err")"
  echo "$text" | grep -q "^NAME" || fail "man -l $p.1 shows no NAME section"
  out=$(as_user "$p" --help) || fail "$p --help did not end with status 0"
  echo "$out" | grep -qi "usage" || fail "$p --help printed no usage"
done
[ "$(ls "$user")" = home ] || fail "a --help left files: $(ls "$user")"
grep -q "$prefix/share/quenda/voices" "$prefix/share/man/man1/quenda.1" || fail "quenda.1 does not name $prefix"

# Every voice built, with its notice; the docs the messages point to.
for v in "${built_notices[@]}"; do
  [ -e "$v" ] || continue
  name=$(basename "$v" .NOTICE)
  [ -f "$prefix/share/quenda/voices/$name" ] && [ -f "$prefix/share/quenda/voices/$name.NOTICE" ] ||
    fail "voice $name is not installed with its notice"
done
for f in README.md troubleshooting.md pho-format.md voices.md; do
  [ -f "$prefix/share/doc/quenda/$f" ] || fail "share/doc/quenda/$f is not installed"
done

# Voices by name, found in the install.
run "quenda by voice name" as_user quenda kal16 "$examples/hello.pho" "$user/by-name.wav"
cmp -s "$user/by-name.wav" "$work/hello.wav" || fail "quenda kal16 differs from quenda $voice"
QUENDA_VOICE_PATH=$user/voices
mkdir -p "$QUENDA_VOICE_PATH"
"$prefix/bin/quenda-codevoice" -q "$voice" "$QUENDA_VOICE_PATH/coded" || fail "quenda-codevoice"
run "QUENDA_VOICE_PATH" as_user env QUENDA_VOICE_PATH="$QUENDA_VOICE_PATH" quenda coded "$examples/hello.pho" "$user/coded.wav"
info=$(as_user quenda-db info kal16) || fail "quenda-db info kal16 failed"
case "$info" in "file: $voice "*) ;; *) fail "quenda-db info kal16 does not read the installed kal16: $info" ;; esac
if [ -x "$prefix/bin/quenda-say" ]; then
  list=$(as_user quenda-say --list-voices) || fail "quenda-say --list-voices"
  echo "$list" | grep -q "^kal16 .*US English.*16000 Hz.*$prefix/share/quenda/voices/kal16" ||
    fail "--list-voices does not show the installed kal16: $list"
  run "quenda-say by name" as_user quenda-say --voice kal16 -o "$user/say.wav" "Hello from the install."
  [ -s "$user/say.wav" ] || fail "quenda-say wrote nothing"
fi

# The Python package, imported by the system's python3 as the user runs it.
if [ "$sanitized" = 0 ]; then
  run "python3 imports quenda" as_user python3 -c "
import quenda, sys
v = quenda.Voice('kal16')
assert v.path == '$voice', v.path
s = quenda.Synth(v).speak_pho(open('$examples/hello.pho').read())
assert len(s.samples) > 1000
print(quenda.__file__)"
  run "quenda-pho by voice name" as_user quenda-pho labels "$examples/hello.pho" --voice kal16 --format json -o "$user/labels.json"
else
  echo "== a sanitized build: the Python package is not imported (its library needs the sanitizers preloaded)"
fi
echo "installation works"
