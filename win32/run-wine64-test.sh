#!/usr/bin/env bash
# Runs a 64-bit Windows test program under Wine, in a 64-bit Wine prefix of its own beside it
# (which runs 32-bit programs too, such as the surrogate). Exits 77, which ctest counts as
# skipped, when Wine or its 64-bit part is missing or cannot run a 64-bit program here, and says
# so; otherwise with the test program's own status.
#
#   run-wine64-test.sh PROGRAM [--with-32-bit] [ARGUMENT...]
#     --with-32-bit: the program starts 32-bit ones too; an argument that names a file here is
#     handed over as Wine's Windows path of it
set -uo pipefail
exe=$1
shift
with32=""
if [ "${1:-}" = --with-32-bit ]; then
  with32=$1
  shift
fi
dir=$(cd "$(dirname "$exe")" && pwd)

if ! command -v wine >/dev/null 2>&1; then
  echo "SKIPPED: Wine is not installed (Debian: wine, wine64 and wine32:i386; ./build-win32.sh --check installs them as root)"
  exit 77
fi
if [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine64 >/dev/null 2>&1; then
  echo "SKIPPED: Wine has no 64-bit part (Debian: wine64; ./build-win32.sh --check installs it as root)"
  exit 77
fi

if [ "$with32" = --with-32-bit ] && [ ! -x /usr/lib/wine/wine ]; then
  echo "SKIPPED: Wine has no 32-bit part, which the surrogate needs (Debian: wine32:i386; ./build-win32.sh --check installs it as root)"
  exit 77
fi

export WINEPREFIX="$dir/wineprefix64" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# Wine's own shell first, then whether the prefix is a 64-bit one: if either fails, the fault is
# Wine's, not the bridge's.
probe=$(wine cmd /c exit 7 2>&1); rc=$?
if [ "$rc" -ne 7 ]; then
  echo "SKIPPED: Wine cannot run a program here (wine cmd returned $rc):"
  printf '%s\n' "$probe" | tail -n 5
  exit 77
fi
if [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
  echo "SKIPPED: the Wine prefix $WINEPREFIX is not a 64-bit one: Wine cannot run 64-bit programs here"
  exit 77
fi

arguments=()
for argument in "$@"; do
  if [ -e "$argument" ]; then argument=$(winepath -w "$argument" 2>/dev/null); fi
  arguments+=("$argument")
done

# From the program's folder: quvwapi.dll is neither there nor in the current folder.
cd "$dir" && wine "$(basename "$exe")" "${arguments[@]}"
