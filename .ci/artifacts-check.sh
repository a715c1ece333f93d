#!/usr/bin/env bash
# CI, after ./install.sh: checks what it installed into the local Maven repository and what it
# left in dist/.
#
#   .ci/artifacts-check.sh [--repo DIR] [--dist DIR]    (defaults: ~/.m2/repository, dist)
#
# Both jars: Java 8 class files only (major 52), their Automatic-Module-Name, a pom with the
# version itself, and for every platform set of natives an index whose lines name exactly the
# set's files, with their digests. quvjapi: no stand-in class, neither the stand-in library nor
# quvwapi.dll, the bridge for linux-x86 (ELF i386) and windows-x86 (PE i386, stripped, with a
# debug link), linux-x86_64 (the ELF x86_64 bridge and its ELF i386 surrogate program),
# windows-x86_64 (the PE x86-64 bridge, stripped, and its PE i386 surrogate program,
# large-address-aware), and its sources and Javadoc jars. quvjapi-standin: the stand-in for
# linux-x86; for linux-x86_64 the ELF x86_64 test library and the ELF i386 stand-in the
# surrogate loads.
# The distribution: the same jar, x86/ with the jar's windows-x86 DLL, x64/ with the jar's
# windows-x86_64 files, the Javadoc and the text, nothing else, and no quvwapi.dll.
set -euo pipefail
cd "$(dirname "$0")/.."

repo="$HOME/.m2/repository"
dist=dist
while [ $# -gt 0 ]; do
  case "$1" in
    --repo) repo=$2; shift 2 ;;
    --dist) dist=$2; shift 2 ;;
    *) echo "usage: $0 [--repo DIR] [--dist DIR]" >&2; exit 2 ;;
  esac
done
version=$(sed -n 's:.*<revision>\(.*\)</revision>.*:\1:p' java/pom.xml | head -n 1)
[ -n "$version" ] || { echo "no <revision> in java/pom.xml" >&2; exit 1; }

exec python3 - "$repo" "$dist" "$version" <<'PY'
import hashlib
import os
import re
import sys
import zipfile

repo, dist, version = sys.argv[1:]
GROUP = "com/torvane/quv"
NATIVES = "com/torvane/quv/natives/"
failures = []


def fail(message):
    failures.append(message)


def artifact_file(artifact, suffix="", ext="jar"):
    return os.path.join(repo, GROUP, artifact, version, f"{artifact}-{version}{suffix}.{ext}")


def open_jar(path):
    if not os.path.isfile(path):
        fail(f"missing {path}")
        return None
    return zipfile.ZipFile(path)


def files(jar):
    return [i.filename for i in jar.infolist() if not i.is_dir()]


def manifest(jar):
    text = jar.read("META-INF/MANIFEST.MF").decode("utf-8")
    text = re.sub(r"\r?\n ", "", text)  # continuation lines
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def elf_i386(data):
    # 32-bit class, machine EM_386.
    return data[:4] == b"\x7fELF" and data[4] == 1 and int.from_bytes(data[18:20], "little") == 3


def elf_x86_64(data):
    # 64-bit class, machine EM_X86_64.
    return data[:4] == b"\x7fELF" and data[4] == 2 and int.from_bytes(data[18:20], "little") == 62


def elf_type(data):
    return int.from_bytes(data[16:18], "little")


PE_I386, PE_AMD64 = 0x14C, 0x8664
# COFF characteristics, and the optional header's magic of each machine (PE32, PE32+).
PE_EXECUTABLE, PE_LARGE_ADDRESS_AWARE, PE_DLL = 0x0002, 0x0020, 0x2000
PE_MAGIC = {PE_I386: 0x10B, PE_AMD64: 0x20B}


def pe_header(data, machine=PE_I386):
    """The offset of the COFF file header of a PE file for that machine, else None."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    pe = int.from_bytes(data[0x3C:0x40], "little")
    coff = pe + 4
    if (data[pe:coff] != b"PE\0\0" or int.from_bytes(data[coff:coff + 2], "little") != machine
            or int.from_bytes(data[coff + 20:coff + 22], "little") != PE_MAGIC[machine]):
        return None
    return coff


def pe_characteristics(data, coff):
    return int.from_bytes(data[coff + 18:coff + 20], "little")


def pe_stripped(data, coff):
    """No COFF symbol table and no DWARF sections."""
    return int.from_bytes(data[coff + 12:coff + 16], "little") == 0 and b".debug_info" not in data


def check_jar(artifact, module, required_class, natives):
    """natives: {set: {file name: format check}} the jar must carry, and nothing else."""
    path = artifact_file(artifact)
    jar = open_jar(path)
    if jar is None:
        return None
    names = files(jar)
    where = f"{artifact}-{version}.jar"

    classes = [n for n in names if n.endswith(".class")]
    if required_class not in classes:
        fail(f"{where}: no {required_class}")
    for name in classes:
        head = jar.read(name)[:8]
        major = int.from_bytes(head[6:8], "big") if head[:4] == b"\xca\xfe\xba\xbe" else None
        if major != 52:
            fail(f"{where}: {name} has class file major version {major}, not 52 (Java 8)")

    found = manifest(jar).get("Automatic-Module-Name") if "META-INF/MANIFEST.MF" in names else None
    if found != module:
        fail(f"{where}: Automatic-Module-Name {found!r}, not {module}")

    # The version the bridge checks when it loads must be the artifact's own.
    if artifact == "quvjapi":
        stamp = "com/torvane/quv/version.properties"
        said = jar.read(stamp).decode("utf-8") if stamp in names else ""
        if f"version={version}\n" not in said:
            fail(f"{where}: {stamp} does not say version={version}: {said!r}")

    pom = artifact_file(artifact, ext="pom")
    if not os.path.isfile(pom):
        fail(f"missing {pom}")
    elif "${revision}" in open(pom, encoding="utf-8").read():
        fail(f"{pom} names ${{revision}}: a user's build cannot resolve it")

    for name in names:
        base = os.path.basename(name)
        if base.lower() == "quvwapi.dll":
            fail(f"{where} carries {name}: the closed API is never carried")

    carried = {}
    for name in names:
        if name.startswith(NATIVES):
            rest = name[len(NATIVES):]
            if "/" not in rest:
                fail(f"{where}: {name} is in no platform set")
                continue
            platform, base = rest.split("/", 1)
            carried.setdefault(platform, {})[base] = name
    for platform in sorted(set(carried) | set(natives)):
        in_set = carried.get(platform, {})
        index_name = f"{artifact}.sha256"
        payload = {b: n for b, n in in_set.items() if b != index_name}
        expected = natives.get(platform, {})
        for base in sorted(set(expected) - set(payload)):
            fail(f"{where}: no {NATIVES}{platform}/{base}")
        for base in sorted(set(payload) - set(expected)):
            fail(f"{where}: an unexpected {NATIVES}{platform}/{base}")
        for base, looks_right in expected.items():
            if base in payload and not looks_right(jar.read(payload[base])):
                fail(f"{where}: {NATIVES}{platform}/{base} is not {looks_right.__doc__}")
        if index_name not in in_set:
            if in_set:
                fail(f"{where}: no index {NATIVES}{platform}/{index_name}")
            continue
        listed = {}
        for line in jar.read(in_set[index_name]).decode("utf-8").splitlines():
            match = re.fullmatch(r"([0-9a-f]{64})  ([^/\\]+)", line)
            if not match:
                fail(f"{where}: {platform}/{index_name}: not a sha256sum line: {line!r}")
                continue
            listed[match.group(2)] = match.group(1)
        for base in sorted(set(payload) - set(listed)):
            fail(f"{where}: {platform}/{index_name} does not list {base}")
        for base in sorted(set(listed) - set(payload)):
            fail(f"{where}: {platform}/{index_name} lists {base}, which the jar does not carry")
        for base, digest in listed.items():
            if base in payload and hashlib.sha256(jar.read(payload[base])).hexdigest() != digest:
                fail(f"{where}: {platform}/{base} does not have the digest of its index")
    print(f"{where}: {len(classes)} classes; natives: "
          + "; ".join(f"{p}: {', '.join(sorted(carried[p]))}" for p in sorted(carried)))
    return jar


def linux_library(data):
    """an ELF i386 library"""
    return elf_i386(data) and elf_type(data) == 3


def linux_library_64(data):
    """an ELF x86_64 library"""
    return elf_x86_64(data) and elf_type(data) == 3


def linux_program(data):
    """an ELF i386 program"""
    # ET_EXEC, or ET_DYN for a position-independent one: it has a program interpreter.
    return elf_i386(data) and (elf_type(data) == 2 or (elf_type(data) == 3 and b"ld-linux.so.2" in data))


def windows_dll(data):
    """a stripped PE i386 DLL with a debug link"""
    coff = pe_header(data)
    if coff is None:
        return False
    # The section names longer than 8 bytes sit in the string table after the symbols.
    return (pe_characteristics(data, coff) & PE_DLL != 0 and pe_stripped(data, coff)
            and b".gnu_debuglink" in data)


def windows_dll_64(data):
    """a stripped PE x86-64 DLL"""
    coff = pe_header(data, PE_AMD64)
    return coff is not None and pe_characteristics(data, coff) & PE_DLL != 0 and pe_stripped(data, coff)


def windows_program(data):
    """a large-address-aware PE i386 program"""
    coff = pe_header(data)
    if coff is None:
        return False
    flags = pe_characteristics(data, coff)
    return (flags & (PE_EXECUTABLE | PE_LARGE_ADDRESS_AWARE | PE_DLL)
            == PE_EXECUTABLE | PE_LARGE_ADDRESS_AWARE)


api = check_jar("quvjapi", "com.torvane.quv", "com/torvane/quv/quvjapi.class",
                {"linux-x86": {"libquvwjapi.so": linux_library},
                 "linux-x86_64": {"libquvwjapi.so": linux_library_64,
                                  "quvwapi-surrogate": linux_program},
                 "windows-x86": {"quvwjapi.dll": windows_dll},
                 "windows-x86_64": {"quvwjapi.dll": windows_dll_64,
                                    "quvwapi-surrogate.exe": windows_program}})
check_jar("quvjapi-standin", "com.torvane.quv.standin", "com/torvane/quv/standin/StandIn.class",
          {"linux-x86": {"libquvwapi.so": linux_library},
           "linux-x86_64": {"libquvwapi.so": linux_library_64,
                            "libquvwapi-i386.so": linux_library}})

if api is not None:
    for name in files(api):
        if name.startswith(f"{GROUP}/standin/"):
            fail(f"quvjapi-{version}.jar carries the stand-in's {name}")
        if os.path.basename(name) == "libquvwapi.so":
            fail(f"quvjapi-{version}.jar carries the stand-in library {name}")

for suffix, needed in (("-sources", "com/torvane/quv/quvjapi.java"), ("-javadoc", "index.html")):
    jar = open_jar(artifact_file("quvjapi", suffix))
    if jar is None:
        continue
    names = files(jar)
    if needed not in names:
        fail(f"quvjapi-{version}{suffix}.jar has no {needed}")
    for name in names:
        if name.startswith(NATIVES):
            fail(f"quvjapi-{version}{suffix}.jar carries {name}")
    print(f"quvjapi-{version}{suffix}.jar: {len(names)} files")

top = f"quvjapi-{version}-windows"
archive = os.path.join(dist, f"{top}.zip")
if not os.path.isfile(archive):
    fail(f"missing {archive}")
else:
    with zipfile.ZipFile(archive) as zip_file:
        names = files(zip_file)
        # Each file of the archive but the Javadoc and the text, and what it must be equal to:
        # the installed jar, or the file of the jar's set that the folder is for.
        api_files = files(api) if api is not None else []
        def in_jar(entry):
            return api.read(NATIVES + entry) if NATIVES + entry in api_files else None
        jar_path = artifact_file("quvjapi")
        same = {f"{top}/quvjapi-{version}.jar": open(jar_path, "rb").read()
                if os.path.isfile(jar_path) else None,
                f"{top}/x86/quvwjapi.dll": in_jar("windows-x86/quvwjapi.dll"),
                f"{top}/x64/quvwjapi.dll": in_jar("windows-x86_64/quvwjapi.dll"),
                f"{top}/x64/quvwapi-surrogate.exe": in_jar("windows-x86_64/quvwapi-surrogate.exe")}
        text = (f"{top}/README-windows.txt", f"{top}/javadoc/index.html")
        for name in names:
            base = os.path.basename(name).lower()
            if not name.startswith(top + "/"):
                fail(f"{archive}: {name} is outside {top}/")
            elif base == "quvwapi.dll" or base.endswith(".debug") or base.endswith(".so"):
                fail(f"{archive} carries {name}")
            elif name not in same and name not in text and not name.startswith(f"{top}/javadoc/"):
                fail(f"{archive}: an unexpected {name}")
        for name in text:
            if name not in names:
                fail(f"{archive}: no {name}")
        for name, data in same.items():
            if name not in names:
                fail(f"{archive}: no {name}")
            elif data is not None and zip_file.read(name) != data:
                fail(f"{archive}: {name} is not the installed one")
        print(f"{archive}: {len(names)} files")

for message in failures:
    print(f"FAIL {message}")
if failures:
    print(f"== artifacts: {len(failures)} finding(s)")
    sys.exit(1)
print(f"== artifacts of {version}: as they should be")
PY
