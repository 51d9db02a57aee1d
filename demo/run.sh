#!/bin/sh
# Derives the Kor genesis of the bundled sample parent genesis, in a home
# folder of its own under the build folder, so the real $HOME is not touched.
#
#   sh demo/run.sh BUILD_DIR
set -eu

if [ "$#" -ne 1 ]; then
  echo "usage: sh demo/run.sh BUILD_DIR" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
cmd="$build/gen_kor_addr"
home="$build/demo/home"
dir="$home/work/mav/mainnet"

if [ ! -x "$cmd" ]; then
  echo "demo: $cmd not found; build first (make all)" >&2
  exit 1
fi

mkdir -p "$dir"
cp "$here/genesis_mainnet.json" "$dir/genesis_mainnet.json"

status=0
HOME="$home" "$cmd" || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: gen_kor_addr failed (exit status $status)" >&2
  exit "$status"
fi
echo "Derived genesis: $dir/kor_genesis_valid.json"
