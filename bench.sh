#!/usr/bin/env bash
# The benchmarks: the bridge against the floor library and a JNA binding of the same stand-in,
# in the 32-bit JVM without checked JNI (JMH, bench/), then the goals' ratios in rounds that
# take turns, then the bridge in-process against the 64-bit bridge through its surrogate in JVMs
# that take turns, then the memory run. Needs what ./test.sh installs. Arguments go to the
# table's runner: a regular expression of benchmarks (e.g. 'FrameBench|ContentBench'), and
# --quick for a short run that only shows all of them work (one round of each kind of turns).
#   BUILD=<folder>             the build of the libraries (default: build)
#   BUILD_AMD64=<folder>       the 64-bit bridge's build, for the JVMs' turns (default: build-amd64)
#   BENCH_BRIDGE_DIR=<folder>  time the bridge library found there instead (an older build, say;
#                              in-process only: the 64-bit JVMs take BUILD_AMD64's)
#   BENCH_MEMORY_CALLS=<n>     calls of the memory run (default 10^6, 10^4 with --quick; 0 skips it)
#   BENCH_NO_ROUNDS=1          skips the rounds that take turns (Interleaved)
#   BENCH_NO_TURNS=1           skips the JVMs that take turns (Turns): the i386 JDK 17, the amd64
#                              JDK 17 and JDK 25 where /usr/lib/jvm has one
#   BENCH_SOAK=1               also the soak of all 23 entry points (SoakBenchmark)
set -euo pipefail
cd "$(dirname "$0")"
BUILD=${BUILD:-build}
BUILD_AMD64=${BUILD_AMD64:-build-amd64}
JDK_I386=${JDK_I386:-/usr/lib/jvm/java-17-openjdk-i386}
JDK_AMD64=${JDK_AMD64:-/usr/lib/jvm/java-17-openjdk-amd64}
# A JDK 25 where the machine has one (Temurin's, beside Debian's), as the test command finds it.
JDK_25=$(ls -d /usr/lib/jvm/*-25*/ 2>/dev/null | while read -r jdk; do
    [ -x "${jdk}bin/java" ] && echo "${jdk%/}" && break; done || true)
# Every JVM below, JMH's forks and the soak's included, under a UTF-8 locale: its platform charset
# is then UTF-8 whatever this machine's locale, so that the non-ASCII attribute values encode.
export LC_ALL=C.UTF-8

cmake -S . -B "$BUILD" -DJDK_I386="$JDK_I386" >/dev/null
cmake --build "$BUILD" -j2 >/dev/null
cmake -S bench/floor -B "$BUILD/bench-floor" -DJDK_I386="$JDK_I386" \
    -DQUVWAPI_DIR="$PWD/$BUILD/lib" >/dev/null
cmake --build "$BUILD/bench-floor" -j2 >/dev/null
if [ -z "${BENCH_NO_TURNS:-}" ]; then
    cmake -S . -B "$BUILD_AMD64" -DQUV_ARCH=amd64 -DJDK_AMD64="$JDK_AMD64" -DJDK_I386="$JDK_I386" \
        >/dev/null
    cmake --build "$BUILD_AMD64" -j2 >/dev/null
fi
# The Java API's version, which the bridge checks when it loads: java/pom.xml keeps it.
revision=$(sed -n 's|.*<revision>\(.*\)</revision>.*|\1|p' java/pom.xml)
mvn -B -q -f bench/pom.xml -Drevision="$revision" package

bridge_dir="$PWD/$BUILD/lib"
if [ -n "${BENCH_BRIDGE_DIR:-}" ]; then
    # The other bridge finds the stand-in beside itself: give it this build's.
    bridge_dir=$(mktemp -d)
    trap 'rm -rf "$bridge_dir"' EXIT
    cp "$BENCH_BRIDGE_DIR/libquvwjapi.so" "$bridge_dir/"
    ln -s "$PWD/$BUILD/lib/libquvwapi.so" "$bridge_dir/libquvwapi.so"
fi
libraries="$bridge_dir:$PWD/$BUILD/bench-floor/lib"
"$JDK_I386/bin/java" -Djava.library.path="$libraries" -Dbench.table="$PWD/bench/target/table.md" \
    -jar bench/target/benchmarks.jar "$@"

# The ratios of the goals again, in rounds that take turns in one JVM (see Interleaved.java).
if [ -z "${BENCH_NO_ROUNDS:-}" ]; then
    rounds=21
    case " $* " in *" --quick "*) rounds=1 ;; esac
    echo
    echo "== rounds taking turns"
    "$JDK_I386/bin/java" -Xms1g -Xmx1g -XX:+AlwaysPreTouch -Djava.library.path="$libraries" \
        -Djna.library.path="$libraries" -cp bench/target/benchmarks.jar \
        com.torvane.quv.bench.Interleaved "$rounds"
fi

# The bridge in-process in the i386 JDK 17 against the 64-bit bridge through its surrogate in the
# amd64 JDK 17 and JDK 25, in JVMs that take turns (see Turns.java), run from a JVM of its own.
if [ -z "${BENCH_NO_TURNS:-}" ]; then
    rounds=21
    case " $* " in *" --quick "*) rounds=1 ;; esac
    jvms=("i386-17=$JDK_I386,$libraries,-Djna.library.path=$libraries"
          "amd64-17=$JDK_AMD64,$PWD/$BUILD_AMD64/lib")
    # JDK 24 and later warn at a JNI library's load unless native access is enabled.
    if [ -n "$JDK_25" ]; then
        jvms+=("amd64-25=$JDK_25,$PWD/$BUILD_AMD64/lib,--enable-native-access=ALL-UNNAMED")
    else
        echo "(no JDK 25 in /usr/lib/jvm: the JVMs' turns go without it)"
    fi
    echo
    echo "== JVMs taking turns: in-process and through the surrogate"
    "$JDK_AMD64/bin/java" -Dbench.turns="$PWD/bench/target/turns.md" -cp bench/target/benchmarks.jar \
        com.torvane.quv.bench.Turns "$rounds" 200 "${jvms[@]}"
fi

calls=${BENCH_MEMORY_CALLS:-1000000}
case " $* " in *" --quick "*) calls=${BENCH_MEMORY_CALLS:-10000} ;; esac
if [ "$calls" != 0 ]; then
    echo
    echo "== memory"
    "$JDK_I386/bin/java" -Xms512m -Xmx512m -XX:+AlwaysPreTouch -Djava.library.path="$libraries" \
        -cp bench/target/benchmarks.jar com.torvane.quv.bench.Memory "$calls"
fi

# The soak of all 23 entry points with the JVM's native memory tracking (SoakBenchmark, a test
# tagged "benchmark" of the Java suite), when asked for.
if [ -n "${BENCH_SOAK:-}" ]; then
    echo
    echo "== soak of all 23 entry points"
    mvn -B -q -f java/pom.xml -Dnative.dir="$PWD/$BUILD/lib" \
        -Djni.check="-XX:NativeMemoryTracking=summary -Xms512m -Xmx512m -XX:+AlwaysPreTouch" \
        -Dtest.groups=benchmark -Dtest.excludedGroups=none \
        -Dsurefire.failIfNoSpecifiedTests=false test 2>&1 | grep -vE '^\[INFO\]' || true
    # What the soak prints goes to Surefire's report file, as every test's output does.
    grep -h '^soak:' java/tests/target/surefire-reports/*SoakBenchmark-output.txt || true
fi
