#!/usr/bin/env bash
# ctest's emulator: runs one Windows test program with the wine64 loader, inside the private
# session that tests/wine/session.sh set up (it refuses to touch the user's own ~/.wine).
if [ -z "${WINEPREFIX:-}" ] || [ -z "${QUORVANE_WINE_LOADER:-}" ]; then
  echo "wine.sh: no private Wine session; run the tests through tests/wine/session.sh" >&2
  exit 2
fi
exec "$QUORVANE_WINE_LOADER" "$@"
