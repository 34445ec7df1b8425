#!/usr/bin/env bash
# Installs the build into an empty prefix, then builds a small C program
# against the installation the two ways a host project would (pkg-config,
# with the shared and with the static library, and find_package) and runs
# each on the installed voice.
#   install_test.sh BUILD_DIR WORK_DIR LIBDIR C_COMPILER [FLAGS...]
# FLAGS are the build's sanitizer options, which a program linking its
# libraries needs too.
set -euo pipefail
build=$1 work=$2 libdir=$3 cc=$4
shift 4
flags=("$@")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# What a user of the installation finds.
for f in include/quenda/quenda.h "$libdir/libquenda.so" "$libdir/libquenda.so.1" "$libdir/libquenda.a" \
         "$libdir/pkgconfig/quenda.pc" "$libdir/cmake/Quenda/QuendaConfig.cmake" \
         "$libdir/cmake/Quenda/QuendaConfigVersion.cmake" "$libdir/cmake/Quenda/QuendaTargets.cmake" \
         bin/quenda share/man/man1/quenda.1 share/quenda/voices/kal16 share/quenda/voices/kal16.NOTICE; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# The header is the whole interface.
headers=$(cd "$prefix/include" && find . -type f | sort)
[ "$headers" = "./quenda/quenda.h" ] || fail "installed headers beyond quenda/quenda.h: $headers"
soname=$(readelf -d "$prefix/$libdir/libquenda.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libquenda.so.1" ] || fail "soname is '$soname'"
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

needs_libquenda() { readelf -d "$1" | grep -q 'NEEDED.*\[libquenda\.so\.1\]'; }

# pkg-config, shared library.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
read -r -a pc_shared <<<"$(pkg-config --cflags --libs quenda)"
"$cc" "${flags[@]}" "$here/consumer.c" -o "$work/pc_shared" "${pc_shared[@]}" || fail "pkg-config shared build"
needs_libquenda "$work/pc_shared" || fail "pc_shared does not use libquenda.so.1"
run "pkg-config, shared" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/pc_shared" "$voice"

# pkg-config --static: the archive named, with the libraries it needs.
read -r -a pc_static <<<"$(pkg-config --static --cflags --libs quenda | sed 's/-lquenda\b/-l:libquenda.a/')"
"$cc" "${flags[@]}" "$here/consumer.c" -o "$work/pc_static" "${pc_static[@]}" || fail "pkg-config static build"
! needs_libquenda "$work/pc_static" || fail "pc_static still needs libquenda.so.1"
run "pkg-config --static" "$work/pc_static" "$voice"

# find_package(Quenda), both targets.
cmake -S "$here/project" -B "$work/project" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$work/project.log" 2>&1 ||
  { cat "$work/project.log"; fail "find_package project configure"; }
cmake --build "$work/project" >>"$work/project.log" 2>&1 || { cat "$work/project.log"; fail "find_package project build"; }
needs_libquenda "$work/project/consumer_shared" || fail "consumer_shared does not use libquenda.so.1"
! needs_libquenda "$work/project/consumer_static" || fail "consumer_static still needs libquenda.so.1"
run "find_package, Quenda::quenda" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/project/consumer_shared" "$voice"
run "find_package, Quenda::quenda_static" "$work/project/consumer_static" "$voice"
echo "installation works"
