#!/bin/sh
# Runs every fuzz target for a while on a scratch copy of its seed corpus.
#
#   sh fuzz/run.sh BUILD_DIR SECONDS
#
# The working corpus and any crash inputs stay in BUILD_DIR, so the checkout
# is not touched. Fails when a target finds a crash, leak or timeout, or
# cannot be run.
set -u

if [ $# -ne 2 ]; then
  echo "usage: sh fuzz/run.sh BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0

# The targets are those that fuzz/CMakeLists.txt builds, as it lists them.
list=$build/fuzz/targets.txt
if [ ! -f "$list" ]; then
  echo "fuzz: $list is missing (configure with clang and -DKOR_BUILD_FUZZ=ON)" >&2
  exit 1
fi
targets=$(cat "$list")
if [ -z "$targets" ]; then
  echo "fuzz: $list names no target" >&2
  exit 1
fi

for target in $targets; do
  name=${target%_fuzz}
  exe=$build/fuzz/$target
  seeds=$here/corpus/$name
  dict=$here/$name.dict
  work=$build/corpus/$name
  artifacts=$build/artifacts/$name
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is missing (configure with clang and -DKOR_BUILD_FUZZ=ON)" >&2
    status=1
    continue
  fi
  mkdir -p "$work" "$artifacts"
  cp "$seeds"/* "$work"/ 2>/dev/null || true
  dict_flag=
  if [ -f "$dict" ]; then dict_flag=-dict=$dict; fi

  echo "== $target: $seconds s, corpus $work"
  # shellcheck disable=SC2086
  "$exe" -max_total_time="$seconds" -print_final_stats=1 $dict_flag \
    -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$artifacts/" \
    "$work" "$seeds" 2>"$build/$target.log"
  rc=$?
  # The progress lines are long; show the last status line and the stats.
  grep -E '^#[0-9]+.*(DONE|INITED|pulse|NEW|REDUCE)' "$build/$target.log" | tail -n 1
  grep -E '^stat::' "$build/$target.log"
  echo "corpus: $(ls "$work" | wc -l) files, $(du -sk "$work" | cut -f1) KB"
  if [ $rc -ne 0 ]; then
    echo "fuzz: $target failed (exit $rc); log: $build/$target.log" >&2
    grep -E -A 30 '^(==[0-9]+==ERROR|.*runtime error|'"$target"':)' \
      "$build/$target.log" | head -n 60 >&2
    ls "$artifacts" >&2
    status=1
  fi
done
exit $status
