#!/usr/bin/env bash
# Configures a build folder as on a machine without GoogleTest, then checks
# that the configuration says the tests are left out and that make test
# names the package to install and fails without building anything.
set -u
source_dir=$1 build=$2
rm -rf "$build"
flags="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
fail() { echo "$*"; exit 1; }
configure_out=$(cmake -S "$source_dir" -B "$build" $flags 2>&1) || fail "configuration failed: $configure_out"
grep -q "GoogleTest not found: the tests are left out" <<<"$configure_out" || fail "no note in: $configure_out"
[ -f "$build/tests-left-out" ] || fail "no tests-left-out marker"
test_out=$(make -C "$source_dir" --no-print-directory test BUILD="$build" CMAKE_FLAGS="$flags" 2>&1)
status=$?
[ "$status" != 0 ] || fail "make test succeeded without GoogleTest: $test_out"
grep -q "apt-get install libgtest-dev" <<<"$test_out" || fail "make test did not say what to install: $test_out"
[ ! -e "$build/quenda" ] || fail "make test built the program before failing"
rm -rf "$build"
