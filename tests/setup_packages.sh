#!/usr/bin/env bash
# Every file outside the build tree that the build, the asset generator, the
# game or the tests read must come from a package that scripts/setup installs;
# otherwise a fresh machine fails where this one passes.
#   setup_packages.sh SETUP ASSETGEN FONT_DIR [FILE...] [--programs NAME...]
set -uo pipefail

setup=$1 assetgen=$2 fontdir=$3
shift 3
files=() programs=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--programs" ]; then shift; programs+=("$@"); break; fi
  files+=("$1"); shift
done

if ! command -v dpkg-query >/dev/null; then
  echo "setup_packages: dpkg-query not found: this check needs Debian's package database" >&2
  exit 1
fi

mapfile -t listed < <("$setup" --list)
mapfile -t generated < <("$assetgen" --list-inputs --fonts "$fontdir")
if [ ${#generated[@]} -eq 0 ]; then
  echo "setup_packages: assetgen --list-inputs printed nothing" >&2
  exit 1
fi
files+=("${generated[@]}")
for prog in "${programs[@]}"; do
  if path=$(command -v "$prog"); then files+=("$path"); else files+=("(program) $prog"); fi
done

failed=0
for f in "${files[@]}"; do
  if [ ! -e "$f" ]; then
    echo "FAIL $f: not on this machine"
    failed=1
    continue
  fi
  real=$(readlink -f -- "$f")
  # "pkg[:arch][, pkg...]: /path"; a file can belong to several packages.
  owners=$(dpkg-query -S -- "$real" 2>/dev/null | grep -v '^diversion' | head -n 1 | sed 's/: \/.*$//')
  if [ -z "$owners" ]; then
    echo "FAIL $f: no package owns $real"
    failed=1
    continue
  fi
  ok=0
  IFS=',' read -ra names <<<"$owners"
  for n in "${names[@]}"; do
    n=${n// /}
    n=${n%%:*}
    for l in "${listed[@]}"; do [ "$n" = "$l" ] && ok=1; done
  done
  if [ $ok -eq 1 ]; then
    echo "ok   $f ($owners)"
  else
    echo "FAIL $f: owned by $owners, which scripts/setup does not install"
    failed=1
  fi
done
exit $failed
