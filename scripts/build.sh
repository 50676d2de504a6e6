#!/usr/bin/env bash
# Builds everything for both targets (installing what a fresh Debian 12 lacks) and says where the
# programs are.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD:-$REPO/build}
"$REPO/scripts/build-all.sh"

echo
echo "Release (32-bit x86 Windows): $BUILD/i686"
echo "Test build (x86-64 Windows):  $BUILD/x86_64"
find "$BUILD/i686" "$BUILD/x86_64" -maxdepth 3 -name '*.exe' -not -path '*/tests/*' \
  -not -path '*/CMakeFiles/*' -not -path '*/wine/*' | sort | sed 's/^/  /'
