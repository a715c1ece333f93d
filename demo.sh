#!/usr/bin/env bash
# The demo: one session through all 23 entry points of the Java API against the stand-in's
# sample archive (java/demo/.../ArchiveTour.java), in the 32-bit JVM under -Xcheck:jni.
# From a fresh clone it builds the two native libraries and the demo first; run as root on a
# fresh Debian machine, it installs what is missing.
#
# The archive is made anew from the sample in $BUILD/demo/sample-archive.db unless
# QUVWAPI_ARCHIVE names one; the native log goes to $BUILD/demo/native.log unless QUVWAPI_LOG
# names another.
set -euo pipefail
cd "$(dirname "$0")"

JDK_I386=/usr/lib/jvm/java-17-openjdk-i386
BUILD=${BUILD:-build}

missing=()
[ -x "$JDK_I386/bin/javac" ] && [ -f "$JDK_I386/include/jni.h" ] || missing+=(openjdk-17-jdk-headless:i386)
dpkg -s g++-multilib >/dev/null 2>&1 || missing+=(g++-multilib)
dpkg -s libsqlite3-dev:i386 >/dev/null 2>&1 || missing+=(libsqlite3-dev:i386)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing: ${missing[*]}"
    dpkg --add-architecture i386
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
  else
    echo "missing: ${missing[*]}" >&2
    echo "install them with: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

mkdir -p "$BUILD/demo"
build_log="$BUILD/demo/build.log"
echo "== building the bridge and the stand-in (i386; output in $build_log)"
if ! { cmake -S . -B "$BUILD" -DJDK_I386="$JDK_I386" &&
       cmake --build "$BUILD" -j"$(nproc)" --target quvwjapi quvwapi; } >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  echo "== FAILED: the native build; see $build_log" >&2
  exit 1
fi

echo "== compiling the demo"
classes="$BUILD/demo/classes"
rm -rf "$classes"
"$JDK_I386/bin/javac" -Xlint:all -Werror -d "$classes" \
  $(find java/api/src/main/java/com/torvane/quv -maxdepth 1 -name '*.java') \
  $(find java/demo/java -name '*.java')
# The jars' version, which the bridge checks when it loads: java/pom.xml keeps it.
mkdir -p "$classes/com/torvane/quv"
sed -n 's|.*<revision>\(.*\)</revision>.*|version=\1|p' java/pom.xml \
  >"$classes/com/torvane/quv/version.properties"

if [ -z "${QUVWAPI_ARCHIVE:-}" ]; then
  export QUVWAPI_ARCHIVE="$PWD/$BUILD/demo/sample-archive.db"
  rm -f "$QUVWAPI_ARCHIVE" "$QUVWAPI_ARCHIVE-wal" "$QUVWAPI_ARCHIVE-shm"
fi
if [ -z "${QUVWAPI_LOG:-}" ]; then
  export QUVWAPI_LOG="$PWD/$BUILD/demo/native.log"
  : >"$QUVWAPI_LOG"
fi

echo "== running the demo (32-bit JVM, -Xcheck:jni)"
echo
exec "$JDK_I386/bin/java" -Xcheck:jni -Djava.library.path="$BUILD/lib" -cp "$classes" \
  com.torvane.quv.demo.ArchiveTour "$@"
