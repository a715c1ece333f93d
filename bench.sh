#!/usr/bin/env bash
# Runs the benchmarks (tests tagged "benchmark") in the 32-bit JVM under -Xcheck:jni, after
# ./test.sh has built the native libraries.
set -euo pipefail
cd "$(dirname "$0")"
BUILD=${BUILD:-build}
mvn -B -q -f java/pom.xml -Dnative.dir="$PWD/$BUILD/lib" -Dtest.groups=benchmark -Dtest.excludedGroups=none \
    -Dsurefire.failIfNoSpecifiedTests=false test 2>&1 | grep -vE '^\[INFO\]' || true
