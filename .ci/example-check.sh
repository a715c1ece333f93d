#!/usr/bin/env bash
# The example project as a user runs it: its tests against the two artifacts ./install.sh put
# into the local Maven repository, in the 32-bit and in the 64-bit JDK 17 under -Xcheck:jni,
# with nothing on java.library.path, so that the natives come out of the jars. Fails when a test
# fails, when no test ran, or on any JNI check finding.
set -euo pipefail
cd "$(dirname "$0")/.."
revision=$(sed -n 's|.*<revision>\(.*\)</revision>.*|\1|p' java/pom.xml)
# The example names the version a user would copy: it must be this one.
example=$(sed -n 's|.*<quvjapi.version>\(.*\)</quvjapi.version>.*|\1|p' examples/client/pom.xml)
if [ "$example" != "$revision" ]; then
  echo "== FAILED: examples/client/pom.xml names quvjapi $example, java/pom.xml is at $revision" >&2
  exit 1
fi
. tools/common.sh
mkdir -p examples/client/target
status=0
# No download lines, and none of the colour resets (ESC[0m) that Debian's Maven writes even in
# batch mode.
export MAVEN_OPTS="${MAVEN_OPTS:+$MAVEN_OPTS }-Djansi.noreset=true"
# In the 32-bit JVM (the bridge in-process) and in the 64-bit one (through its surrogate), each
# with natives extracted afresh from the jars.
for java in /usr/lib/jvm/java-17-openjdk-i386/bin/java /usr/lib/jvm/java-17-openjdk-amd64/bin/java; do
  run=$(basename "$(dirname "$(dirname "$java")")")
  log=examples/client/target/example-test-$run.log
  run_status=0
  rm -rf examples/client/target/natives examples/client/target/surefire-reports
  echo "== the example's tests in $run"
  mvn -B -ntp -f examples/client/pom.xml -Dquvjapi.version="$revision" -Dtest.java="$java" test 2>&1 \
    | tee "$log" || run_status=$?
  check_test_log "$log" examples/client/target/surefire-reports || run_status=1
  if [ "$run_status" -eq 0 ]; then
    echo "== the example's tests passed in $run against the installed artifacts: $test_summary"
  else
    status=1
  fi
done
exit "$status"
