#!/usr/bin/env bash
# Fetches and unpacks a Debian source package into DIR/src, of the version
# the machine's -dev package has (so the WebAssembly build compiles the same
# code as the native one), else the newest. apt runs with source lists,
# package lists and a cache of DIR's own, made from the machine's deb lines:
# the machine's apt configuration and lists stay as they are.
# usage: web/fetch-source.sh DIR PACKAGE [DEV_PACKAGE]
set -euo pipefail
dir=$1 package=$2 dev=${3:-}
mkdir -p "$dir/apt/lists/partial" "$dir/apt/parts" "$dir/apt/cache/archives/partial" "$dir/download"
dir=$(cd "$dir" && pwd)
: > "$dir/apt/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >> "$dir/apt/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$dir/apt/parts/$(basename "$f")"
done
apt_options=(-o Dir::Etc::SourceList="$dir/apt/sources.list" -o Dir::Etc::SourceParts="$dir/apt/parts"
             -o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache" -o APT::Sandbox::User=root)
version=
if [ -n "$dev" ]; then
  version=$(dpkg-query -W -f='${Version}' "$dev" 2>/dev/null || true)
fi
echo "fetching Debian's $package${version:+ $version} source package"
apt-get "${apt_options[@]}" update >"$dir/apt/update.log" 2>&1 || { cat "$dir/apt/update.log" >&2; exit 1; }
(cd "$dir/download" && rm -f ./*.dsc && apt-get "${apt_options[@]}" source --download-only "$package${version:+=$version}" \
   >"$dir/apt/source.log" 2>&1) || { cat "$dir/apt/source.log" >&2; exit 1; }
rm -rf "$dir/src"
# apt has checked the files against the signed package index.
dpkg-source -x "$dir"/download/*.dsc "$dir/src" >"$dir/apt/unpack.log" 2>&1 || { cat "$dir/apt/unpack.log" >&2; exit 1; }
