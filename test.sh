#!/usr/bin/env bash
# Builds both native libraries for i386, the 64-bit bridge with its 32-bit surrogate, and the
# Java side, and runs every test: the native checks (ctest: the stand-in's own, the bridge
# helpers' against a fake JNI, the 64-bit bridge's proxy and transport) and the whole Java suite
# under -Xcheck:jni (Maven Surefire) in each JVM of TEST_JVMS: the 32-bit JDK 17 with the bridge
# in-process, and the 64-bit JDK 17 and JDK 25 through the surrogate (a JDK 25 missing here is
# said on one line and skipped).
# Fails when a test fails, when no test ran, when the test JVM printed any JNI check finding, when
# the console of a passing run holds what belongs in the report files (the stand-in's archive
# lines, the heap-fault rounds, the out-of-memory cases), or when the Javadoc of the two
# artifacts has a doclint warning. The console shows each test class's summary and every failure.
# Run as root on a fresh Debian machine, it first installs what is missing.
set -euo pipefail
cd "$(dirname "$0")"

JDK_I386=/usr/lib/jvm/java-17-openjdk-i386
JDK_AMD64=/usr/lib/jvm/java-17-openjdk-amd64
# A JDK 25 where the machine has one (Temurin's, beside Debian's).
JDK_25=$(ls -d /usr/lib/jvm/*-25*/ 2>/dev/null | while read -r jdk; do
  [ -x "${jdk}bin/java" ] && echo "${jdk%/}" && break; done || true)
BUILD=${BUILD:-build}
BUILD_AMD64=${BUILD_AMD64:-build-amd64}
# The JVMs the Java suite runs in: the i386 JDK 17 in-process, and through the surrogate the
# amd64 JDK 17 and JDK 25. A developer's own run may name fewer (TEST_JVMS=i386-17).
read -r -a jvm_runs <<< "${TEST_JVMS:-i386-17 amd64-17 amd64-25}"
wide=no
for run in "${jvm_runs[@]}"; do
  case "$run" in
    i386-17) ;;
    amd64-17|amd64-25) wide=yes ;;
    *) echo "TEST_JVMS: no run $run (the runs are i386-17, amd64-17, amd64-25)" >&2; exit 2 ;;
  esac
done
# Extra options for CMake and for Maven, as .ci/asan.sh passes them for the sanitizer build.
read -r -a cmake_args <<< "${CMAKE_ARGS:-}"
read -r -a mvn_args <<< "${MVN_ARGS:-}"

. tools/common.sh
missing=()
missing_for_i386_build
install_missing "${missing[@]}"

echo "== native build (i386)"
cmake -S . -B "$BUILD" -DJDK_I386="$JDK_I386" "${cmake_args[@]}" >/dev/null
cmake --build "$BUILD" -j2

echo "== native checks"
(cd "$BUILD" && ctest --output-on-failure)

if [ "$wide" = yes ]; then
  echo "== native build (64-bit bridge, its 32-bit surrogate, the 64-bit test library)"
  cmake -S . -B "$BUILD_AMD64" -DQUV_ARCH=amd64 -DJDK_AMD64="$JDK_AMD64" -DJDK_I386="$JDK_I386" \
    "${cmake_args[@]}" >/dev/null
  cmake --build "$BUILD_AMD64" -j2
  echo "== native checks of the 64-bit build"
  (cd "$BUILD_AMD64" && ctest --output-on-failure)
fi

# Maven below runs in batch mode without download lines (-ntp), and without the colour resets
# (ESC[0m) that Debian's Maven writes at its start and end even in batch mode.
export MAVEN_OPTS="${MAVEN_OPTS:+$MAVEN_OPTS }-Djansi.noreset=true"

# The Java suite in one JVM: run_suite RUN JDK NATIVES DATA_MODEL [JVM OPTIONS]. Its console
# goes to $BUILD/java-test-RUN.log, its reports to java/tests/target/surefire-reports-RUN.
run_suite() {
  local run=$1 jdk=$2 natives=$3 model=$4 options=${5:-}
  local log="$BUILD/java-test-$run.log" reports="java/tests/target/surefire-reports-$run"
  echo "== Java tests in $run ($jdk, $model-bit, -Xcheck:jni, natives of $natives)"
  # The test JVM's native stderr goes to jvm-stderr.txt there (java/tests/bin/java-stderr-to-file),
  # not to the console; one from an earlier run goes first.
  local jvm_stderr="$reports/jvm-stderr.txt" suite_status=0
  rm -f "$jvm_stderr"
  mvn -B -ntp -f java/pom.xml -Dtest.jvm="$jdk" -Dtest.dataModel="$model" \
      -Dnative.dir="$PWD/$natives" -Dtest.reports="$PWD/$reports" \
      ${options:+"-Dtest.jvmOptions=$options"} "${mvn_args[@]}" test 2>&1 | tee "$log" || suite_status=$?
  if [ "$suite_status" -ne 0 ]; then
    # A crash of the test JVM, say, shows there.
    if [ -s "$jvm_stderr" ]; then
      echo "== the Java tests in $run failed; the last lines of the test JVM's stderr (all in $jvm_stderr):" >&2
      tail -n 40 "$jvm_stderr" >&2
    fi
  else
    # A passing run's console holds each test class's summary, not what passing tests print: the
    # stand-in's archive lines, the heap-fault rounds, the out-of-memory cases.
    local noise_pattern='quvwapi stand-in: archive (unusable|created)|heap-fault loop:|OutOfMemoryError'
    local noise
    noise=$(grep -E "$noise_pattern" "$log" || true)
    if [ -n "$noise" ]; then
      echo "== FAILED: the console of the passing Java tests in $run holds what belongs in the" \
           "report files ($(printf '%s\n' "$noise" | wc -l) lines, in $log):" >&2
      printf '%s\n' "$noise" | head -n 20 >&2
      suite_status=1
    fi
  fi
  check_test_log "$log" "$reports" || suite_status=1
  if [ "$suite_status" -eq 0 ]; then
    summaries+=("$run: $test_summary")
  else
    status=1
    summaries+=("$run: FAILED${test_summary:+ ($test_summary)}")
  fi
}

# Natives that ./install.sh staged into the class folders stay there after its build: the suite
# tests the jars' natives with jars of its own and must find no others on its class path.
rm -rf java/api/target/classes/com/torvane/quv/natives java/standin/target/classes/com/torvane/quv/natives
status=0
summaries=()
for run in "${jvm_runs[@]}"; do
  case "$run" in
    i386-17) run_suite "$run" "$JDK_I386" "$BUILD/lib" 32 ;;
    amd64-17) run_suite "$run" "$JDK_AMD64" "$BUILD_AMD64/lib" 64 ;;
    amd64-25)
      # JDK 24 and later warn at a JNI library's load unless native access is enabled.
      if [ -n "$JDK_25" ]; then
        run_suite "$run" "$JDK_25" "$BUILD_AMD64/lib" 64 --enable-native-access=ALL-UNNAMED
      else
        echo "== Java tests in amd64-25: no JDK 25 in /usr/lib/jvm (Debian has none; Temurin's is one): skipped"
      fi ;;
  esac
done

echo "== Javadoc of quvjapi and quvjapi-standin (doclint: every member, parameter and result)"
# The plugin skips a run whose sources it thinks unchanged: its stale-data file goes first.
rm -f java/api/target/maven-javadoc-plugin-stale-data.txt \
      java/standin/target/maven-javadoc-plugin-stale-data.txt
javadoc_log="$BUILD/javadoc.log"
javadoc_status=0
# compile first, so that the stand-in's Javadoc finds quvjapi in this build, not in ~/.m2.
mvn -B -ntp -f java/pom.xml -pl api,standin -am "${mvn_args[@]}" \
    compile org.apache.maven.plugins:maven-javadoc-plugin:javadoc >"$javadoc_log" 2>&1 || javadoc_status=$?
if [ "$javadoc_status" -ne 0 ] || grep -qE ': (warning|error):' "$javadoc_log"; then
  echo "== FAILED: the Javadoc has warnings or errors (all in $javadoc_log):" >&2
  grep -E ': (warning|error):|\[ERROR\]' "$javadoc_log" | head -n 40 >&2
  status=1
fi

for summary in "${summaries[@]}"; do echo "== $summary"; done
[ "$status" -eq 0 ] && echo "== all tests passed in ${#summaries[@]} JVMs"
exit "$status"
