#!/usr/bin/env bash
# The sanitizer run: both libraries built with AddressSanitizer and UndefinedBehaviorSanitizer
# (CMake option QUV_SANITIZE, in build-asan/), the native checks, and the whole Java suite in the
# 32-bit JVM against them, through ./test.sh. Fails on whatever fails the plain run, and on any
# sanitizer report.
#
# The JVM itself is not instrumented, so the sanitizer runtime is preloaded into the test JVM.
# The JVM takes SIGSEGV for its own null checks and stack banging: the sanitizer leaves that
# signal to it. Leak detection stays off there, as the JVM's own memory would fill the report;
# the stand-in's counters show the bridge's leaks instead. A heap that cannot give a block
# returns null, as the process heap does, rather than stopping the process. Surefire starts the
# test JVM through 64-bit shells: the suite's pom passes the preload on in another variable, and
# java/tests/bin/java-stderr-to-file sets LD_PRELOAD for the exec of java alone, so no shell
# sees the 32-bit runtime.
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

runtime=$(g++ -m32 -print-file-name=libasan.so)
[ -f "$runtime" ] || { echo "no 32-bit libasan at $runtime" >&2; exit 1; }
# The runtime intercepts C++ throws and must find libstdc++'s own __cxa_throw as it starts:
# the JVM loads libstdc++ only with the stand-in, too late, and the first exception thrown
# (the archive's, on a broken file) would stop the process. So libstdc++ is preloaded with it.
stdcxx=$(g++ -m32 -print-file-name=libstdc++.so.6)
[ -f "$stdcxx" ] || { echo "no 32-bit libstdc++ at $stdcxx" >&2; exit 1; }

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
  MVN_ARGS="-Dtest.preload=$runtime:$stdcxx" ./test.sh || status=$?

report_pattern='runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer|AddressSanitizer:DEADLYSIGNAL|SUMMARY: [A-Za-z]+Sanitizer'
surefire_reports=java/tests/target/surefire-reports-i386-17
found=$(cat "$BUILD/java-test-i386-17.log" "$surefire_reports"/*.dumpstream "$surefire_reports"/*-output.txt \
          "$surefire_reports"/jvm-stderr.txt 2>/dev/null | grep -E "$report_pattern" || true)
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
