#!/bin/sh
# Fails when a program or shared library under DIR needs libstdc++: in a
# libc++ build every one must use libc++ alone.
#
#   sh cmake/check_no_libstdcxx.sh DIR
set -u
dir=$1
checked=0
bad=0
for f in $(find "$dir" -type f \( -perm -u+x -o -name '*.so*' \) ! -name '*.sh'); do
  # Only ELF files: scripts and CMake's own files are skipped.
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  if readelf -d "$f" | grep -q 'NEEDED.*libstdc++'; then
    echo "links libstdc++: $f" >&2
    bad=1
  fi
done
if [ "$checked" = 0 ]; then
  echo "no programs found under $dir" >&2
  exit 1
fi
[ "$bad" = 0 ] && echo "no libstdc++ in the $checked programs under $dir"
exit "$bad"
