#!/usr/bin/env bash
# Builds everything and runs every test: the Windows test programs and tool checks under Wine
# in a private session, and the static checks of the 32-bit release. Non-zero on any failure.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD:-$REPO/build}
"$REPO/scripts/build-all.sh"

cd "$BUILD/x86_64"
# The tests read nothing from the terminal or from CI's input. A test that hangs fails after
# 15 minutes instead of holding the run (the slowest takes under a minute on two busy cores).
status=0
QUORVANE_WINE_ROOT="$BUILD/x86_64/wine" \
  "$REPO/tests/wine/session.sh" ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@" </dev/null ||
  status=$?
# What each fuzz replay executed (its count of inputs and their digest), so that the logs of two
# runs show whether they executed the same.
grep -h '^replay_fuzz: ' Testing/Temporary/LastTest.log 2>/dev/null | sort || true
exit $status
