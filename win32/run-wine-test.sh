#!/usr/bin/env bash
# Runs the Win32 test program of the bridge under Wine, in a Wine prefix of its own beside it.
# Exits 77, which ctest counts as skipped, when Wine is not installed or cannot run a program
# here, and says so; otherwise with the test program's own status.
set -uo pipefail
exe=$1
dir=$(cd "$(dirname "$exe")" && pwd)

if ! command -v wine >/dev/null 2>&1; then
  echo "SKIPPED: Wine is not installed (Debian: wine and wine32:i386; ./build-win32.sh --check installs them as root)"
  exit 77
fi

export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# Wine's own shell first: if even that cannot run, the fault is Wine's, not the bridge's.
probe=$(wine cmd /c exit 7 2>&1); rc=$?
if [ "$rc" -ne 7 ]; then
  echo "SKIPPED: Wine cannot run a 32-bit program here (wine cmd returned $rc):"
  printf '%s\n' "$probe" | tail -n 5
  exit 77
fi

# From the program's folder: quvwapi.dll is neither there nor in the current folder.
cd "$dir" && wine "$(basename "$exe")"
