#!/bin/sh
# make install's part for speech-dispatcher: sd_quenda in the prefix's module
# folder, quenda.conf beside the module configurations naming the installed
# voices, and the installed module starting on them.
#   install_test.sh BUILD WORK MODULE_DIR CONF_DIR PREFIX
set -eu
build=$1 work=$2 module_dir=$3 conf_dir=$4 prefix=$5
rm -rf "$work"
mkdir -p "$work"
DESTDIR="$work/root" cmake --install "$build" >/dev/null
case $module_dir in
/*) module="$work/root$module_dir/sd_quenda" ;;
*) module="$work/root$prefix/$module_dir/sd_quenda" ;;
esac
conf="$work/root$conf_dir/quenda.conf"
fail() { echo "install_test: $*" >&2; exit 1; }
[ -x "$module" ] || fail "no $module"
[ -f "$conf" ] || fail "no $conf"
grep -q "^QuendaVoiceFolder \"$prefix/share/quenda/voices\"\$" "$conf" || fail "$conf names another voice folder"
[ -f "$work/root$prefix/share/quenda/voices/kal16" ] || fail "no installed voice"
# The installed configuration, its folder moved under DESTDIR.
sed "s|^QuendaVoiceFolder \"|QuendaVoiceFolder \"$work/root|" "$conf" > "$work/quenda.conf"
printf 'INIT\nLIST VOICES\nQUIT\n' | "$module" "$work/quenda.conf" > "$work/out" 2> "$work/err" || fail "the module failed: $(cat "$work/err")"
grep -q '^299 OK LOADED SUCCESSFULLY$' "$work/out" || fail "no INIT reply: $(cat "$work/out")"
grep -q "$(printf '^200-kal16\ten-US\tnone$')" "$work/out" || fail "kal16 not listed: $(cat "$work/out")"
grep -q '^210 OK QUIT$' "$work/out" || fail "no QUIT reply"
rm -rf "$work"
echo "install_test: sd_quenda and quenda.conf installed and working"
