#!/bin/sh
# Configures a build tree from a CMake preset only when that is needed, so
# that make does not reconfigure on every call (CMake itself reconfigures
# when a CMakeLists.txt changes).
#
#   sh cmake/configure.sh PRESET DIR [-DNAME=VALUE ...] [--if-new -DNAME=VALUE ...]
#
# It runs `cmake --preset PRESET` with the settings when DIR has no build
# system yet, or when a setting before --if-new has another value in the cache.
# Settings after --if-new count only for a new tree.
set -eu
preset=$1
dir=$2
shift 2
cache=$dir/CMakeCache.txt

always=
new_only=
seen_if_new=0
for arg in "$@"; do
  if [ "$arg" = --if-new ]; then
    seen_if_new=1
  elif [ "$seen_if_new" = 1 ]; then
    new_only="$new_only $arg"
  else
    always="$always $arg"
  fi
done

# A tree whose last configure failed has a cache but no build system.
if [ ! -f "$cache" ] || { [ ! -f "$dir/Makefile" ] && [ ! -f "$dir/build.ninja" ]; }; then
  # shellcheck disable=SC2086
  exec cmake --preset "$preset" $always $new_only
fi
for setting in $always; do
  name_value=${setting#-D}
  name=${name_value%%=*}
  value=${name_value#*=}
  if ! grep -q -x "$name:[A-Z]*=$value" "$cache"; then
    # shellcheck disable=SC2086
    exec cmake --preset "$preset" $always
  fi
done
