#!/bin/bash
# Prints every test of the last ctest run in the given build folder that
# was skipped, with the reason it gave (GoogleTest's GTEST_SKIP message, or
# the last lines of a script's output), so a CI log shows what did not run
# and why.
#   scripts/ctest-skips.sh build_folder
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "ctest-skips: no $log" >&2; exit 1; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /^Output:$/ { inside = 1; n = 0; reason = ""; why = 0; getline; next }
  /^<end of output>$/ { inside = 0; next }
  inside {
    line[++n] = $0
    if ($0 ~ /^\[  SKIPPED \]/) why = 0
    else if (why) reason = reason (reason == "" ? "" : " / ") $0
    else if ($0 ~ /: Skipped$/) why = 1
    next
  }
  /^Skip (regular expression found|return code)/ || /^Test Skipped/ {
    if (reason == "")
      for (k = (n > 3 ? n - 2 : 1); k <= n; k++)
        reason = reason (reason == "" ? "" : " / ") line[k]
    printf "SKIPPED %s: %s\n", name, reason
    count++
  }
  END { printf "%d test(s) skipped\n", count }
' "$log"
