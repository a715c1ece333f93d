#!/usr/bin/env bash
# Cross-builds the bridge for 32-bit Windows, build-win32/lib/quvwjapi.dll, with Debian's
# mingw-w64, from the same sources and CMake project as the Linux build.
#
#   ./build-win32.sh           the DLL (and, beside it in build-win32/, what its checks use)
#   ./build-win32.sh --check   the DLL and its checks: the export table (exactly quvjapi's
#                              native methods, undecorated), the calling convention of every
#                              entry point (__stdcall, @N of its JNI argument list), the import
#                              table (the API's functions from quvwapi.dll, nothing beyond
#                              KERNEL32 and msvcrt), and a Win32 test program under Wine
#
# Run as root on Debian it first installs what is missing; otherwise it names it. Where Wine
# cannot be installed or cannot run, the Wine test says so and is skipped; the others still run.
set -euo pipefail
cd "$(dirname "$0")"

BUILD=${BUILD_WIN32:-build-win32}
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

# A JDK for jni.h alone (the Linux build's i386 one if it is there); its platform header is
# never used.
jdk=${JNI_JDK:-}
if [ -z "$jdk" ]; then
  for candidate in /usr/lib/jvm/java-17-openjdk-i386 "/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)"; do
    if [ -f "$candidate/include/jni.h" ]; then jdk=$candidate; break; fi
  done
fi

missing=()
command -v i686-w64-mingw32-g++-win32 >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686)
command -v i686-w64-mingw32-dlltool >/dev/null 2>&1 || missing+=(binutils-mingw-w64-i686)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
[ -n "$jdk" ] || missing+=(openjdk-17-jdk-headless)
wine_missing=()
if [ "$check" -eq 1 ]; then
  command -v wine >/dev/null 2>&1 && [ -x /usr/lib/wine/wine ] || wine_missing+=(wine wine32:i386)
fi

if [ ${#missing[@]} -gt 0 ] || [ ${#wine_missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    [ ${#wine_missing[@]} -eq 0 ] || dpkg --add-architecture i386
    apt-get update -q
    if [ ${#missing[@]} -gt 0 ]; then
      echo "== installing: ${missing[*]}"
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    if [ ${#wine_missing[@]} -gt 0 ]; then
      echo "== installing: ${wine_missing[*]}"
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${wine_missing[@]}" ||
        echo "== Wine could not be installed: the Wine test will say so and be skipped"
    fi
  else
    if [ ${#missing[@]} -gt 0 ]; then
      echo "missing: ${missing[*]}" >&2
      echo "install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
      exit 1
    fi
    echo "== without Wine (sudo dpkg --add-architecture i386 && sudo apt-get install ${wine_missing[*]}) the Wine test is skipped"
  fi
fi
if [ -z "$jdk" ]; then
  jdk="/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)"
fi

echo "== Windows i686 build"
cmake -S . -B "$BUILD" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=win32/toolchain-i686-mingw.cmake \
  -DJNI_JDK="$jdk" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
echo "== built $BUILD/lib/quvwjapi.dll"

[ "$check" -eq 1 ] || exit 0

echo "== checks of quvwjapi.dll"
status=0
(cd "$BUILD" && ctest --output-on-failure) || status=$?
# What each check found, also when it passed or was skipped (ctest shows output on failure only).
grep -hE '^(== |SKIPPED:|[0-9]+ passed, [0-9]+ failed$)' "$BUILD/Testing/Temporary/LastTest.log" || true
exit "$status"
