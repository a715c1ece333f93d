#!/usr/bin/env bash
# Builds both native libraries for i386 and the Java side, and runs every test: the native
# checks (ctest: the stand-in's own, and the bridge helpers' against a fake JNI) and the Java
# tests in the 32-bit JVM under -Xcheck:jni (Maven Surefire).
# Fails when a test fails, when no test ran, when the test JVM printed any JNI check finding, or
# when the Javadoc of the two artifacts has a doclint warning.
# Run as root on a fresh Debian machine, it first installs what is missing.
set -euo pipefail
cd "$(dirname "$0")"

JDK_I386=/usr/lib/jvm/java-17-openjdk-i386
BUILD=${BUILD:-build}
# Extra options for CMake and for Maven, as .ci/asan.sh passes them for the sanitizer build.
read -r -a cmake_args <<< "${CMAKE_ARGS:-}"
read -r -a mvn_args <<< "${MVN_ARGS:-}"

missing=()
[ -x "$JDK_I386/bin/java" ] && [ -f "$JDK_I386/include/jni.h" ] || missing+=(openjdk-17-jdk-headless:i386)
dpkg -s g++-multilib >/dev/null 2>&1 || missing+=(g++-multilib)
dpkg -s libsqlite3-dev:i386 >/dev/null 2>&1 || missing+=(libsqlite3-dev:i386)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v mvn >/dev/null 2>&1 || missing+=(maven)
command -v javac >/dev/null 2>&1 || missing+=(openjdk-17-jdk-headless)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing: ${missing[*]}"
    dpkg --add-architecture i386
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  else
    echo "missing: ${missing[*]}" >&2
    echo "install them with: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

echo "== native build (i386)"
cmake -S . -B "$BUILD" -DJDK_I386="$JDK_I386" "${cmake_args[@]}" >/dev/null
cmake --build "$BUILD" -j2

echo "== native checks"
(cd "$BUILD" && ctest --output-on-failure)

echo "== Java tests (32-bit JVM, -Xcheck:jni)"
log="$BUILD/java-test.log"
status=0
mvn -B -f java/pom.xml -Djvm.i386="$JDK_I386" -Dnative.dir="$PWD/$BUILD/lib" "${mvn_args[@]}" test 2>&1 | tee "$log" || status=$?

echo "== Javadoc of quvjapi and quvjapi-standin (doclint: every member, parameter and result)"
# The plugin skips a run whose sources it thinks unchanged: its stale-data file goes first.
rm -f java/api/target/maven-javadoc-plugin-stale-data.txt \
      java/standin/target/maven-javadoc-plugin-stale-data.txt
javadoc_log="$BUILD/javadoc.log"
javadoc_status=0
mvn -B -f java/pom.xml -pl api,standin "${mvn_args[@]}" \
    org.apache.maven.plugins:maven-javadoc-plugin:javadoc >"$javadoc_log" 2>&1 || javadoc_status=$?
if [ "$javadoc_status" -ne 0 ] || grep -qE ': (warning|error):' "$javadoc_log"; then
  echo "== FAILED: the Javadoc has warnings or errors (all in $javadoc_log):" >&2
  grep -E ': (warning|error):|\[ERROR\]' "$javadoc_log" | head -n 40 >&2
  status=1
fi

# Checked JNI reports on the JVM's own output; Surefire may also keep such lines in its dump files.
jni_pattern='WARNING in native method|Warning: Calling other JNI functions|FATAL ERROR in native method|WARNING: JNI local refs'
findings=$(cat "$log" java/tests/target/surefire-reports/*.dumpstream 2>/dev/null | grep -E "$jni_pattern" || true)
if [ -n "$findings" ]; then
  echo "== FAILED: the test JVM printed JNI check findings:" >&2
  printf '%s\n' "$findings" | head -n 40 >&2
  status=1
fi
summary=$(grep -E 'Tests run: [0-9]+, Failures' "$log" | tail -n 1 || true)
if ! printf '%s' "$summary" | grep -qE 'Tests run: [1-9]'; then
  echo "== FAILED: no Java test ran" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "== all tests passed: ${summary#*\] }"
exit "$status"
