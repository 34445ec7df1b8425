#!/usr/bin/env bash
# Fetches and unpacks Debian's flite source package into DIR/src, with an apt
# sources list, package lists and cache of DIR's own: the machine's apt
# configuration and lists stay as they are.
# usage: web/fetch-flite.sh DIR VERSION
set -euo pipefail
dir=$1 version=$2
mkdir -p "$dir/apt/lists/partial" "$dir/apt/parts" "$dir/apt/cache/archives/partial" "$dir/download"
dir=$(cd "$dir" && pwd)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src http://deb.debian.org/debian $suite main" > "$dir/apt/sources.list"
apt_options=(-o Dir::Etc::SourceList="$dir/apt/sources.list" -o Dir::Etc::SourceParts="$dir/apt/parts"
             -o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache" -o APT::Sandbox::User=root)
echo "fetching Debian's flite $version source package"
apt-get "${apt_options[@]}" update >"$dir/apt/update.log" 2>&1 || { cat "$dir/apt/update.log" >&2; exit 1; }
(cd "$dir/download" && apt-get "${apt_options[@]}" source --download-only "flite=$version" >"$dir/apt/source.log" 2>&1) ||
  { cat "$dir/apt/source.log" >&2; exit 1; }
rm -rf "$dir/src"
# apt has checked the files against the signed package index.
dpkg-source -x "$dir/download/flite_$version.dsc" "$dir/src" >"$dir/apt/unpack.log" 2>&1 || { cat "$dir/apt/unpack.log" >&2; exit 1; }
