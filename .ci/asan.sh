#!/usr/bin/env bash
# The sanitizer run: every library and program built with AddressSanitizer and
# UndefinedBehaviorSanitizer (CMake option QUV_SANITIZE: the i386 build in build-asan/, the 64-bit
# bridge with its surrogate in build-asan-amd64/), the native checks, and the whole Java suite
# against them, through ./test.sh: in the 32-bit JVM with the bridge in-process, then in the
# 64-bit JDK 17 through the surrogate. Fails on whatever fails the plain run, and on any
# sanitizer report.
#
# The JVM itself is not instrumented, so the sanitizer runtime of its kind is preloaded into the
# test JVM; the surrogate links its own, and the bridge keeps the 64-bit preload out of the
# surrogate's environment. The JVM takes SIGSEGV for its own null checks and stack banging: the
# sanitizer leaves that signal to it. Leak detection stays off there, as the JVM's own memory
# would fill the report; the stand-in's counters show the bridge's leaks instead. A heap that
# cannot give a block returns null, as the process heap does, rather than stopping the process.
# Surefire starts the test JVM through 64-bit shells: the suite's pom passes the preload on in
# another variable, and java/tests/bin/java-stderr-to-file sets LD_PRELOAD for the exec of java
# alone, so no shell sees the 32-bit runtime.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ASAN_BUILD:-build-asan}

if ! dpkg -s lib32asan8 lib32ubsan1 >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing: lib32asan8 lib32ubsan1"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q lib32asan8 lib32ubsan1
  else
    echo "missing: lib32asan8 lib32ubsan1 (sudo apt-get install lib32asan8 lib32ubsan1)" >&2
    exit 1
  fi
fi

# The runtime of one kind (-m32 or -m64) and its libstdc++, as the JVM's preload. The runtime
# intercepts C++ throws and must find libstdc++'s own __cxa_throw as it starts: the JVM loads
# libstdc++ only with the stand-in, too late, and the first exception thrown (the archive's, on a
# broken file) would stop the process. So libstdc++ is preloaded with it.
preload_of() {
  local runtime stdcxx
  runtime=$(g++ "$1" -print-file-name=libasan.so)
  stdcxx=$(g++ "$1" -print-file-name=libstdc++.so.6)
  [ -f "$runtime" ] || { echo "no $1 libasan at $runtime" >&2; exit 1; }
  [ -f "$stdcxx" ] || { echo "no $1 libstdc++ at $stdcxx" >&2; exit 1; }
  echo "$runtime:$stdcxx"
}
preload_i386=$(preload_of -m32)
preload_amd64=$(preload_of -m64)

# AddressSanitizer reports go to files, one per process that found something, so none is lost
# in the JVM's output. UndefinedBehaviorSanitizer, running inside it, writes to the process's
# stderr whatever it is told: the test JVM's jvm-stderr.txt, searched for both with the test log
# and what the tests printed (*-output.txt).
reports="$PWD/$BUILD/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:allocator_may_return_null=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1"

status=0
BUILD="$BUILD" TEST_JVMS=i386-17 CMAKE_ARGS="-DQUV_SANITIZE=ON" \
  MVN_ARGS="-Dtest.preload=$preload_i386" ./test.sh || status=$?
BUILD="$BUILD" BUILD_AMD64="$BUILD-amd64" TEST_JVMS=amd64-17 CMAKE_ARGS="-DQUV_SANITIZE=ON" \
  MVN_ARGS="-Dtest.preload=$preload_amd64" ./test.sh || status=$?

report_pattern='runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer|AddressSanitizer:DEADLYSIGNAL|SUMMARY: [A-Za-z]+Sanitizer'
found=""
for run in i386-17 amd64-17; do
  surefire_reports=java/tests/target/surefire-reports-$run
  found+=$(cat "$BUILD/java-test-$run.log" "$surefire_reports"/*.dumpstream "$surefire_reports"/*-output.txt \
             "$surefire_reports"/jvm-stderr.txt 2>/dev/null | grep -E "$report_pattern" || true)
done
if [ -n "$(ls -A "$reports")" ] || [ -n "$found" ]; then
  echo "== FAILED: sanitizer reports:" >&2
  [ -n "$found" ] && printf '%s\n' "$found" | head -n 20 >&2
  for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "-- $report" >&2
    head -n 60 "$report" >&2
  done
  status=1
fi
[ "$status" -eq 0 ] && echo "== sanitizer run passed: no report"
exit "$status"
