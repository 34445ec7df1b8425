#!/bin/sh
# Builds the bundled voice kal16 from Debian's festvox-kallpc16k.
#
#   tools/quenda-build/kal16/build.sh QUENDA_BUILD OUTPUT [GROUP_FILE]
#
# QUENDA_BUILD is the quenda-build program; GROUP_FILE defaults to the
# installed package's grouped diphone file.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 2 ] || { sed -n '4,7p' "$0" >&2; exit 2; }
builder="$1"
output="$2"
group="${3:-/usr/share/festival/voices/english/kal_diphone/group/kallpc16k.group}"
exec "$builder" --group "$group" \
  --silence pau --rename pau=_ \
  --period 160 \
  --period-averaging 0 \
  --voiced-lead 1.5 --unvoiced-lead 0.5 \
  --no-level-joins \
  --level -18.6 --peak 26000 \
  --silence-limit 10 --silence-level -66 --end-fade 20 --unvoiced-gain -3.7 \
  --voicing "$here/voicing" \
  --aliases "$here/aliases" \
  --phonemes aa,ae,ah,ao,aw,ax,ay,b,ch,d,dh,eh,er,ey,f,g,hh,ih,iy,jh,k,l,m,n,ng,ow,oy,p,r,s,sh,t,th,uh,uw,v,w,y,z,zh \
  --notice "$here/../../../voices/kal16.NOTICE" \
  -o "$output"
