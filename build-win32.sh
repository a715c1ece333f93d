#!/usr/bin/env bash
# Cross-builds the bridge for Windows with Debian's mingw-w64, from the same sources and CMake
# project as the Linux build, in two folders:
#
#   build-win32/   i686: the bridge for 32-bit JVMs, lib/quvwjapi.dll, and the surrogate of the
#                  64-bit bridge, lib/quvwapi-surrogate.exe, which loads quvwapi.dll for it
#   build-win64/   x64: the bridge for 64-bit JVMs, lib/quvwjapi.dll, with a copy of the
#                  surrogate beside it
#
#   ./build-win32.sh           both folders (and in them what their checks use)
#   ./build-win32.sh --check   both, and their checks. The i686 bridge: the export table (exactly
#                              quvjapi's native methods, undecorated), the calling convention of
#                              every entry point (__stdcall, @N of its JNI argument list), the
#                              import table (the API's functions from quvwapi.dll, nothing beyond
#                              KERNEL32 and msvcrt), and a Win32 test program under Wine. The
#                              surrogate: the API's function types under its own settings
#                              (decorated as in the import library's .def), its import table
#                              (Windows' own DLLs only), large-address-aware, stripped. The x64
#                              bridge: its export table, its import table (Windows' own DLLs only,
#                              no quvwapi.dll), stripped, and a 64-bit test program under Wine
#                              that reaches the Win32 stand-in through the surrogate.
#
# Run as root on Debian it first installs what is missing; otherwise it names it. Where Wine
# cannot be installed or cannot run, the Wine tests say so and are skipped; the others still
# run. The 64-bit Wine test may be skipped only on a machine without wine64 that cannot install
# it: --check fails when it did not run on one that has it or, as root, could install it.
# BUILD_WIN32 and BUILD_WIN64 name other folders; JOBS the build's parallel jobs (4).
set -euo pipefail
cd "$(dirname "$0")"

BUILD=${BUILD_WIN32:-build-win32}
BUILD64=${BUILD_WIN64:-build-win64}
jobs=${JOBS:-4}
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
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686)
command -v i686-w64-mingw32-dlltool >/dev/null 2>&1 || missing+=(binutils-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1 || missing+=(binutils-mingw-w64-x86-64)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
[ -n "$jdk" ] || missing+=(openjdk-17-jdk-headless)
# wine64: the 64-bit Wine test's; it runs the i686 surrogate too, with wine32.
has_wine64() { dpkg -s wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ]; }
wine_missing=()
if [ "$check" -eq 1 ]; then
  command -v wine >/dev/null 2>&1 && [ -x /usr/lib/wine/wine ] || wine_missing+=(wine wine32:i386)
  has_wine64 || wine_missing+=(wine64)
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
        echo "== Wine could not be installed: the Wine tests will say so and be skipped"
    fi
  else
    if [ ${#missing[@]} -gt 0 ]; then
      echo "missing: ${missing[*]}" >&2
      echo "install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
      exit 1
    fi
    echo "== without Wine (sudo dpkg --add-architecture i386 && sudo apt-get install ${wine_missing[*]}) the Wine tests are skipped"
  fi
fi
if [ -z "$jdk" ]; then
  jdk="/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)"
fi

# A folder configured before the builds took mingw's posix thread model keeps the win32 model's
# compiler in its cache, which CMake does not change for a new toolchain file: it starts afresh.
for folder in "$BUILD" "$BUILD64"; do
  if grep -qs -- '-g++-win32"' "$folder"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    echo "== $folder was configured for the win32 thread model: configured afresh"
    rm -rf "$folder/CMakeCache.txt" "$folder/CMakeFiles"
  fi
done

echo "== Windows i686 build"
cmake -S . -B "$BUILD" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=win32/toolchain-i686-mingw.cmake \
  -DJNI_JDK="$jdk" >/dev/null
cmake --build "$BUILD" -j"$jobs"
echo "== built $BUILD/lib/quvwjapi.dll and $BUILD/lib/quvwapi-surrogate.exe"

echo "== Windows x64 build"
# The surrogate, for the bridge's folder, and the Win32 stand-in, for the 64-bit Wine test.
built32=$(cd "$BUILD" && pwd)
cmake -S . -B "$BUILD64" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=win32/toolchain-x86_64-mingw.cmake \
  -DJNI_JDK="$jdk" -DWIN32_SURROGATE="$built32/lib/quvwapi-surrogate.exe" \
  -DWIN32_RECORDER="$built32/standin/quvwapi.dll" \
  -DWIN32_TRANSPORT_CHILD="$built32/tests/transport_test_child.exe" >/dev/null
cmake --build "$BUILD64" -j"$jobs"
echo "== built $BUILD64/lib/quvwjapi.dll, with the surrogate beside it"

[ "$check" -eq 1 ] || exit 0

status=0
for folder in "$BUILD" "$BUILD64"; do
  echo "== checks in $folder"
  (cd "$folder" && ctest --output-on-failure) | tee "$folder/ctest-output.txt" || status=$?
done
# What each check found, also when it passed or was skipped (ctest shows output on failure only),
# and the Wine tests' tallies.
for folder in "$BUILD" "$BUILD64"; do
  echo "== $folder"
  grep -hE '^(== |SKIPPED:|([A-Za-z0-9_-]+: )?[0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?$)' \
    "$folder/Testing/Temporary/LastTest.log" || true
done

# The 64-bit Wine test is the only one that runs the x64 bridge with its surrogate: where wine64
# is there, or could be installed, it must have run (a failure has failed ctest already).
if ! grep -E 'Test +#[0-9]+: wine_bridge64 \.+' "$BUILD64/ctest-output.txt" | grep -qvE 'Skipped|Not Run'; then
  if has_wine64 || [ "$(id -u)" -eq 0 ]; then
    echo "FAIL: the 64-bit Wine test (wine_bridge64) did not run, on a machine that has or can install wine64" >&2
    [ "$status" -ne 0 ] || status=1
  else
    echo "== the 64-bit Wine test (wine_bridge64) did not run: no wine64 here (sudo apt-get install wine64)"
  fi
fi
exit "$status"
