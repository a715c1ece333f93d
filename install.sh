#!/usr/bin/env bash
# Builds what the two Maven artifacts carry and installs them into the local Maven repository:
#   com.torvane.quv:quvjapi          the Java API, with the bridge for linux-x86, linux-x86_64
#                                    (with its 32-bit surrogate), windows-x86 and windows-x86_64
#                                    (with its 32-bit surrogate exe) (and its sources and
#                                    Javadoc jars)
#   com.torvane.quv:quvjapi-standin  the stand-in's control classes, with the Linux stand-in
#                                    (for linux-x86_64: the 64-bit test library and the i386
#                                    stand-in the surrogate loads)
# and leaves the distribution for the Windows machine in dist/: the jar, x86/quvwjapi.dll (for a
# 32-bit JRE), x64/quvwjapi.dll with x64/quvwapi-surrogate.exe (for a 64-bit JRE), the Javadoc
# and README-windows.txt.
#
# The Linux libraries come from build/ and build-amd64/ (CMake), the Windows files from
# build-win32/ and build-win64/ (./build-win32.sh builds both); the natives are staged in
# build/natives/ for the jars. No test runs here:
# that is ./test.sh's job. Run as root on Debian it first installs what is missing.
set -euo pipefail
cd "$(dirname "$0")"

JDK_I386=/usr/lib/jvm/java-17-openjdk-i386
BUILD=build
BUILD_AMD64=build-amd64
BUILD_WIN32=build-win32
BUILD_WIN64=build-win64
STAGE="$PWD/$BUILD/natives"
DIST=dist
NATIVES_PATH=com/torvane/quv/natives

. tools/common.sh
missing=()
missing_for_i386_build
command -v python3 >/dev/null 2>&1 || missing+=(python3)
command -v i686-w64-mingw32-g++-win32 >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686)
command -v i686-w64-mingw32-objcopy >/dev/null 2>&1 || missing+=(binutils-mingw-w64-i686)
install_missing "${missing[@]}"

version=$(sed -n 's:.*<revision>\(.*\)</revision>.*:\1:p' java/pom.xml | head -n 1)
[ -n "$version" ] || { echo "no <revision> in java/pom.xml" >&2; exit 1; }

echo "== native build (i386)"
# Never the sanitizer build: what ships needs nothing but the C library.
cmake -S . -B "$BUILD" -DJDK_I386="$JDK_I386" -DQUV_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target quvwjapi quvwapi
(cd "$BUILD" && ctest --output-on-failure -R '^self_contained_')

echo "== native build (64-bit bridge and its 32-bit surrogate)"
cmake -S . -B "$BUILD_AMD64" -DQUV_ARCH=amd64 -DJDK_I386="$JDK_I386" >/dev/null
cmake --build "$BUILD_AMD64" -j"$(nproc)" --target quvwjapi quvwapi quvwapi-surrogate quvwapi_i386
(cd "$BUILD_AMD64" && ctest --output-on-failure -R '^self_contained_')

echo "== native build (Windows i686, and x64 with the i686 surrogate)"
BUILD_WIN32="$BUILD_WIN32" BUILD_WIN64="$BUILD_WIN64" ./build-win32.sh

echo "== staging the natives in $BUILD/natives"
# What each jar carries: artifact, platform set, file. The closed API's quvwapi.dll is never
# among them, nor the Win32 stand-in of it that the Wine test uses.
natives=(
  "quvjapi         linux-x86    $BUILD/lib/libquvwjapi.so"
  "quvjapi         windows-x86  $BUILD_WIN32/lib/quvwjapi.dll"
  "quvjapi         windows-x86_64 $BUILD_WIN64/lib/quvwjapi.dll"
  "quvjapi         windows-x86_64 $BUILD_WIN64/lib/quvwapi-surrogate.exe"
  "quvjapi-standin linux-x86    $BUILD/lib/libquvwapi.so"
  "quvjapi         linux-x86_64 $BUILD_AMD64/lib/libquvwjapi.so"
  "quvjapi         linux-x86_64 $BUILD_AMD64/lib/quvwapi-surrogate"
  "quvjapi-standin linux-x86_64 $BUILD_AMD64/lib/libquvwapi.so"
  "quvjapi-standin linux-x86_64 $BUILD_AMD64/lib/libquvwapi-i386.so"
)
rm -rf "$STAGE"
declare -A indexed=()
for entry in "${natives[@]}"; do
  read -r artifact set file <<< "$entry"
  [ -f "$file" ] || { echo "missing $file" >&2; exit 1; }
  mkdir -p "$STAGE/$artifact/$NATIVES_PATH/$set"
  cp "$file" "$STAGE/$artifact/$NATIVES_PATH/$set/"
  indexed["$artifact/$set"]+=" $(basename "$file")"
done
# Beside each set's files, an index of their digests (sha256sum's format, names alone), which
# the loader checks every extracted file against.
for key in "${!indexed[@]}"; do
  artifact=${key%%/*}
  read -r -a names <<< "${indexed[$key]}"
  (cd "$STAGE/$artifact/$NATIVES_PATH/${key#*/}" && sha256sum -- "${names[@]}" > "$artifact.sha256")
done

echo "== Maven install (tests skipped: ./test.sh runs them)"
# clean: no file staged by an earlier run stays in the jars. No download lines, and none of the
# colour resets (ESC[0m) that Debian's Maven writes even in batch mode.
maven_log="$BUILD/install-maven.log"
MAVEN_OPTS="${MAVEN_OPTS:+$MAVEN_OPTS }-Djansi.noreset=true" \
mvn -B -ntp -f java/pom.xml -Dnatives.dir="$STAGE" -DskipTests clean install 2>&1 | tee "$maven_log"

echo "== the Windows distribution"
api_target=java/api/target
jar="$api_target/quvjapi-$version.jar"
javadoc_jar="$api_target/quvjapi-$version-javadoc.jar"
for file in "$jar" "$javadoc_jar" "$api_target/quvjapi-$version-sources.jar" \
            "java/standin/target/quvjapi-standin-$version.jar"; do
  [ -f "$file" ] || { echo "Maven made no $file" >&2; exit 1; }
done
# One archive for both JREs: x86/ for a 32-bit one, x64/ for a 64-bit one.
name="quvjapi-$version-windows"
archive="$DIST/$name.zip"
mkdir -p "$DIST"
rm -f "$archive" "$DIST/quvjapi-$version-windows-x86.zip"
python3 - "$archive" "$name" "$version" "$jar" "$javadoc_jar" win32/README-windows.txt \
  "x86/quvwjapi.dll=$BUILD_WIN32/lib/quvwjapi.dll" \
  "x64/quvwjapi.dll=$BUILD_WIN64/lib/quvwjapi.dll" \
  "x64/quvwapi-surrogate.exe=$BUILD_WIN64/lib/quvwapi-surrogate.exe" <<'PY'
import sys
import zipfile

archive, top, version, jar, javadoc, readme = sys.argv[1:7]
natives = [entry.split("=", 1) for entry in sys.argv[7:]]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
    out.write(jar, f"{top}/quvjapi-{version}.jar")
    for name, file in natives:
        out.write(file, f"{top}/{name}")
    text = open(readme, encoding="utf-8").read().replace("@VERSION@", version)
    # Windows' own editors read it: CRLF line ends.
    out.writestr(f"{top}/README-windows.txt", text.replace("\n", "\r\n"))
    with zipfile.ZipFile(javadoc) as docs:
        for entry in docs.infolist():
            if entry.is_dir() or entry.filename.startswith("META-INF/"):
                continue
            out.writestr(f"{top}/javadoc/{entry.filename}", docs.read(entry))
PY

echo
echo "== installed:"
echo "   com.torvane.quv:quvjapi:$version (with its sources and javadoc jars)"
echo "   com.torvane.quv:quvjapi-standin:$version"
sed -n 's/^\[INFO\] Installing .* to \(.*\)$/   \1/p' "$maven_log"
echo "== the Windows distribution: $PWD/$archive"
