#!/usr/bin/env bash
# Runs the benchmarks (tests tagged "benchmark") in the 32-bit JVM without checked JNI, after
# ./test.sh has built the native libraries. The tests themselves always run under -Xcheck:jni.
set -euo pipefail
cd "$(dirname "$0")"
BUILD=${BUILD:-build}
# -Xshare:auto is the JVM's default: it stands in the place of -Xcheck:jni.
mvn -B -q -f java/pom.xml -Dnative.dir="$PWD/$BUILD/lib" -Djni.check=-Xshare:auto \
    -Dtest.groups=benchmark -Dtest.excludedGroups=none \
    -Dsurefire.failIfNoSpecifiedTests=false test 2>&1 | grep -vE '^\[INFO\]' || true
