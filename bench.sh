#!/usr/bin/env bash
# Runs the benchmarks (tests tagged "benchmark") in the 32-bit JVM without checked JNI, after
# ./test.sh has built the native libraries. The tests themselves always run under -Xcheck:jni.
set -euo pipefail
cd "$(dirname "$0")"
BUILD=${BUILD:-build}
# In the place of -Xcheck:jni: the JVM's native memory tracking, and a Java heap of fixed size
# touched from the start, so that the soak benchmark can tell the JVM's memory from the rest.
mvn -B -q -f java/pom.xml -Dnative.dir="$PWD/$BUILD/lib" \
    -Djni.check="-XX:NativeMemoryTracking=summary -Xms512m -Xmx512m -XX:+AlwaysPreTouch" \
    -Dtest.groups=benchmark -Dtest.excludedGroups=none \
    -Dsurefire.failIfNoSpecifiedTests=false test 2>&1 | grep -vE '^\[INFO\]' || true
