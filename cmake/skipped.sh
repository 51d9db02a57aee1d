#!/bin/sh
# Prints the tests that the last ctest run of build tree DIR skipped, one
# line each with the reason the test gave (ctest's summary says only
# "Skipped"): an end-to-end case's "SKIP [case]: reason" line, or the line
# after GoogleTest's "Skipped".
#
#   sh cmake/skipped.sh DIR
set -eu
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  / Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); name = $0; after = 0; next }
  after { if ($0 != "") { reason[name] = $0; after = 0 }; next }
  /^SKIP \[[^]]*\]: / { line = $0; sub(/^SKIP \[[^]]*\]: /, "", line)
    if (name in reason) line = reason[name] "; " line
    reason[name] = line; order[++n] = name; next }
  /: Skipped$/ { after = 1; order[++n] = name; next }
  END {
    for (i = 1; i <= n; i++) {
      if (order[i] in shown) continue
      shown[order[i]] = 1
      printf "skipped %s: %s\n", order[i], reason[order[i]]
    }
  }
' "$log"
