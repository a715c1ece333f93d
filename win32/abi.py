#!/usr/bin/env python3
"""What the Windows build derives from our own sources, and the checks of the DLL it makes.

The names and argument lists come from two places only, so that nothing here can drift from
them: the native declarations of the Java class (the entry points a Windows JVM looks up) and
the functions of include/quvwapi.h (what the bridge imports from quvwapi.dll).

    refs HEADER OUT.cpp               a unit that takes the address of every API function
    def HEADER NM OBJECT OUT.def      quvwapi.dll's .def, decorated as the compiler decorated
                                      the functions in OBJECT (the compiled refs unit)
    natives JAVA OUT.inc              the native methods and their parameter kinds, for the
                                      Wine test
    check-exports JAVA OBJDUMP DLL    the DLL exports exactly the Java natives, undecorated
    check-stdcall JAVA NM LIST        each entry point in the objects named in LIST is
                                      __stdcall with the @N of its JNI argument list
    check-imports HEADER OBJDUMP DLL  the DLL imports exactly the API functions from
                                      quvwapi.dll and nothing beyond KERNEL32 and msvcrt
    check-stripped OBJDUMP DLL DEBUG  the DLL carries no debug information and no symbol
                                      table, and links to DEBUG, which holds the information
    check-refs HEADER NM OBJECT DEF   the API functions as OBJECT (the refs unit compiled with
                                      other settings) refers to them are decorated as in DEF
    check-surrogate OBJDUMP EXE       the surrogate is an i386 program, large-address-aware,
                                      importing nothing but Windows' own DLLs
    check-bridge64 OBJDUMP DLL        the x64 bridge is an x86-64 DLL importing nothing but
                                      Windows' own DLLs (no quvwapi.dll)
"""

import os
import re
import subprocess
import sys
import zlib

JNI_PREFIX = "Java_com_torvane_quv_quvjapi_"
API_DLL = "quvwapi.dll"
# Windows' own DLLs, the only ones the bridges and the surrogate may import beside quvwapi.dll
# (the i686 bridge's): the transport's process, section, job and event calls are KERNEL32's too.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

# Java parameter types as the table of the Wine test spells them. Every one takes a 4-byte
# stack slot but long and double, which take 8.
PRIMITIVE_KINDS = {"int": "I", "short": "S", "byte": "B", "boolean": "Z", "char": "C",
                   "float": "F", "long": "J", "double": "D"}
WIDE_KINDS = {"J", "D"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def java_natives(path):
    """[(name, kinds)] of the class's native methods, in declaration order."""
    text = strip_comments(open(path, encoding="utf-8").read())
    natives = []
    for match in re.finditer(r"\bnative\s+[\w.\[\]]+\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        name, params = match.group(1), match.group(2).strip()
        kinds = ""
        for param in filter(None, (p.strip() for p in params.split(","))):
            words = param.replace("final ", "").split()
            if len(words) < 2:
                sys.exit(f"{path}: cannot read parameter '{param}' of {name}")
            jtype = " ".join(words[:-1])
            if jtype.endswith("]") or jtype.endswith("..."):
                kinds += "["
            elif jtype in PRIMITIVE_KINDS:
                kinds += PRIMITIVE_KINDS[jtype]
            elif jtype in ("String", "java.lang.String"):
                kinds += "T"
            else:
                kinds += "L"
        natives.append((name, kinds))
    if not natives:
        sys.exit(f"{path}: no native method found")
    return natives


def stack_bytes(kinds):
    """What a __stdcall entry point pops: JNIEnv* and the object, then each parameter."""
    return 8 + sum(8 if kind in WIDE_KINDS else 4 for kind in kinds)


def api_functions(path):
    """The functions the header declares with the API's calling convention, in order."""
    text = strip_comments(open(path, encoding="utf-8").read())
    names = re.findall(r"\bZAMAPI\s+(\w+)\s*\(", text)
    if not names:
        sys.exit(f"{path}: no function declared with ZAMAPI")
    return names


def run(*command):
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    return done.stdout


def pe_tables(objdump, dll):
    """(exports, {dll name: [imported names]}) from objdump's reading of the PE file."""
    return pe_reading(objdump, dll)[:2]


def pe_reading(objdump, dll):
    """(exports, imports as pe_tables, file format, [characteristics]) of the PE file."""
    text = run(objdump, "-p", dll)
    match = re.search(r"file format (\S+)", text)
    file_format = match.group(1) if match else "?"
    characteristics = []
    match = re.search(r"^Characteristics 0x[0-9a-fA-F]+\n((?:\t.*\n)*)", text, re.M)
    if match:
        characteristics = [line.strip() for line in match.group(1).splitlines()]
    exports, imports = [], {}
    section, current = None, None
    for line in text.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "exports"
            continue
        if line.startswith("The Import Tables"):
            section = "imports"
            continue
        if section == "exports":
            match = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s*$", line)
            if match:
                exports.append(match.group(1))
            elif line.strip() == "" and exports:
                section = None
        elif section == "imports":
            match = re.match(r"\s*DLL Name:\s*(\S+)", line)
            if match:
                current = imports.setdefault(match.group(1), [])
                continue
            match = re.match(r"\s*[0-9a-fA-F]+\s+\d+\s+(\S+)\s*$", line)
            if match and current is not None:
                current.append(match.group(1))
            elif line.startswith("The Export Tables") or line.startswith("PE File Base"):
                section = None
    return exports, imports, file_format, characteristics


class Report:
    def __init__(self, title):
        self.title = title
        self.failures = []

    def fail(self, message):
        self.failures.append(message)

    def finish(self, summary):
        for message in self.failures:
            print(f"FAIL {message}")
        if self.failures:
            print(f"== {self.title}: {len(self.failures)} finding(s)")
            return 1
        print(f"== {self.title}: {summary}")
        return 0


def missing_and_extra(expected, found):
    return [n for n in expected if n not in found], [n for n in found if n not in expected]


def cmd_refs(header, out):
    names = api_functions(header)
    lines = [
        "// Made by win32/abi.py from include/quvwapi.h: refers to every function of the API, so",
        "// that the symbols this object needs show how the compiler decorates each one.",
        '#include "quvwapi.h"',
        "",
        'extern "C" __attribute__((used)) void* const kZamApiRefs[] = {',
    ]
    lines += [f"    reinterpret_cast<void*>(&{name})," for name in names]
    lines += ["};", ""]
    write_if_changed(out, "\n".join(lines))
    return 0


def decorated_names(names, nm, obj):
    """{name: name as the compiled refs unit OBJECT refers to it} for the API's functions."""
    decorated = {}
    for line in run(nm, obj).splitlines():
        match = re.match(r"\s*U\s+_(\w+?)(@\d+)?$", line)
        if match:
            decorated[match.group(1)] = match.group(1) + (match.group(2) or "")
    missing = [n for n in names if n not in decorated]
    if missing:
        sys.exit(f"{obj}: no symbol for {', '.join(missing)}")
    return decorated


def cmd_def(header, nm, obj, out):
    names = api_functions(header)
    decorated = decorated_names(names, nm, obj)
    lines = [
        "; quvwapi.dll as the bridge imports it. Made by win32/abi.py from include/quvwapi.h:",
        "; each name as the compiler decorated its declaration (with @N under __stdcall).",
        f"LIBRARY {API_DLL}",
        "EXPORTS",
    ]
    lines += [f"    {decorated[name]}" for name in names]
    write_if_changed(out, "\n".join(lines) + "\n")
    return 0


def cmd_natives(java, out):
    lines = ["// Made by win32/abi.py from quvjapi.java: each native method and the kinds of its",
             "// parameters (I S B Z C F J D primitives, T String, L other object, [ array)."]
    lines += [f'{{"{name}", "{kinds}"}},' for name, kinds in java_natives(java)]
    write_if_changed(out, "\n".join(lines) + "\n")
    return 0


def write_if_changed(path, content):
    try:
        if open(path, encoding="utf-8").read() == content:
            return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def cmd_check_exports(java, objdump, dll):
    report = Report("exports")
    # JNI_OnLoad checks that the bridge and the jars are of one version.
    expected = [JNI_PREFIX + name for name, _ in java_natives(java)] + ["JNI_OnLoad"]
    exports, _ = pe_tables(objdump, dll)
    missing, extra = missing_and_extra(expected, exports)
    for name in missing:
        report.fail(f"{name} is not exported (a native method of quvjapi.java)")
    for name in extra:
        why = "decorated" if "@" in name or name.startswith("_") else "not a native method"
        report.fail(f"{name} is exported ({why})")
    return report.finish(f"the {len(expected) - 1} native methods of quvjapi and JNI_OnLoad, "
                         "undecorated, and nothing else")


def cmd_check_stdcall(java, nm, objects_list):
    report = Report("calling convention")
    natives = dict(java_natives(java))
    objects = [p for p in open(objects_list, encoding="utf-8").read().splitlines() if p]
    if not objects:
        sys.exit(f"{objects_list}: no object file")
    found = {}
    pattern = re.compile(r"\s*[0-9a-fA-F]+\s+T\s+_(" + JNI_PREFIX + r"\w+?)(?:@(\d+))?$")
    for obj in objects:
        for line in run(nm, obj).splitlines():
            match = pattern.match(line)
            if match:
                name = match.group(1)[len(JNI_PREFIX):]
                found.setdefault(name, []).append(match.group(2))
    for name, sizes in found.items():
        if name not in natives:
            report.fail(f"{JNI_PREFIX}{name} is defined but quvjapi.java declares no such method")
            continue
        want = stack_bytes(natives[name])
        for size in sizes:
            if size is None:
                report.fail(f"{JNI_PREFIX}{name} is cdecl: a Windows JVM calls it as "
                            f"__stdcall of {want} bytes")
            elif int(size) != want:
                report.fail(f"{JNI_PREFIX}{name}@{size}: its JNI argument list takes {want} "
                            "bytes")
    absent = [n for n in natives if n not in found]
    note = f"; not defined: {', '.join(absent)}" if absent else ""
    return report.finish(f"{len(found)} entry points, each __stdcall with the @N of its JNI "
                         f"argument list{note}")


def cmd_check_imports(header, objdump, dll):
    report = Report("imports")
    expected = api_functions(header)
    _, imports = pe_tables(objdump, dll)
    from_api = []
    for name, functions in imports.items():
        if name.lower() == API_DLL:
            from_api += functions
        elif name.lower() not in SYSTEM_DLLS:
            report.fail(f"imports from {name}: {', '.join(functions)}")
    missing, extra = missing_and_extra(expected, from_api)
    for name in missing:
        report.fail(f"{name} is not imported from {API_DLL} (declared in quvwapi.h)")
    for name in extra:
        report.fail(f"{name} is imported from {API_DLL} but quvwapi.h declares no such function")
    dlls = ", ".join(sorted(imports))
    return report.finish(f"the {len(expected)} API functions from {API_DLL}; DLLs: {dlls}")


def section_names(objdump, path):
    return re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-fA-F]{8}\s", run(objdump, "-h", path), re.M)


def section_bytes(objdump, path, section):
    """The contents of one section, from objdump's hex dump (address, up to four words, text)."""
    data = bytearray()
    for line in run(objdump, "-s", "-j", section, path).splitlines():
        match = re.match(r"\s[0-9a-fA-F]+((?:\s[0-9a-fA-F]{2,8}){1,4})\s\s", line)
        if match:
            data += bytes.fromhex("".join(match.group(1).split()))
    return bytes(data)


def cmd_check_stripped(objdump, dll, debug):
    report = Report("stripped")
    if not os.path.isfile(debug):
        report.fail(f"no {debug}: relink the DLL to make it")
        return report.finish("")
    in_dll = section_names(objdump, dll)
    for name in in_dll:
        if name.startswith(".debug_"):
            report.fail(f"{dll} carries {name}")
    symbols = re.findall(r"^\[\s*\d+\].*\s(\S+)$", run(objdump, "-t", dll), re.M)
    if symbols:
        report.fail(f"{dll} keeps {len(symbols)} symbols, such as {symbols[0]}")
    if ".debug_info" not in section_names(objdump, debug):
        report.fail(f"{debug} holds no .debug_info")
    if ".gnu_debuglink" not in in_dll:
        report.fail(f"{dll} has no debug link")
    else:
        # The file name, zero bytes up to a multiple of 4, then the CRC-32 of the debug file.
        link = section_bytes(objdump, dll, ".gnu_debuglink")
        name = link.split(b"\0", 1)[0].decode()
        crc = int.from_bytes(link[-4:], "little") if len(link) >= 8 else None
        with open(debug, "rb") as f:
            actual = zlib.crc32(f.read())
        if name != os.path.basename(debug):
            report.fail(f"the debug link names {name!r}, not {os.path.basename(debug)}")
        elif crc != actual:
            report.fail(f"the debug link's CRC is not that of {debug} (an older build's)")
    return report.finish(f"no debug information and no symbols; the information is in "
                         f"{os.path.basename(debug)}, named by the debug link with its CRC")


def cmd_check_refs(header, nm, obj, def_file):
    report = Report("surrogate's function types")
    names = api_functions(header)
    decorated = decorated_names(names, nm, obj)
    in_def = {}
    for line in open(def_file, encoding="utf-8").read().splitlines():
        match = re.match(r"\s+(\w+?)(@\d+)?\s*$", line)
        if match:
            in_def[match.group(1)] = match.group(1) + (match.group(2) or "")
    for name in names:
        if name not in in_def:
            report.fail(f"{name} is not in {os.path.basename(def_file)}")
        elif decorated[name] != in_def[name]:
            report.fail(f"{decorated[name]} in the surrogate, {in_def[name]} in "
                        f"{os.path.basename(def_file)}: called with another convention or "
                        "argument size than the bridge's import")
    sizes = sorted({d.partition("@")[2] or "none" for d in decorated.values()}, key=str)
    return report.finish(f"the {len(names)} API functions decorated as in "
                         f"{os.path.basename(def_file)} (@N: {', '.join(sizes)})")


def check_standalone(report, objdump, path, want_format):
    """The file's format and imports; returns its characteristics."""
    _, imports, file_format, characteristics = pe_reading(objdump, path)
    if file_format != want_format:
        report.fail(f"{os.path.basename(path)} is {file_format}, not {want_format}")
    for name, functions in imports.items():
        if name.lower() == API_DLL:
            report.fail(f"imports {', '.join(functions)} from {name}: it must load it at run "
                        "time, or not at all")
        elif name.lower() not in SYSTEM_DLLS:
            report.fail(f"imports from {name}: {', '.join(functions)}")
    return imports, characteristics


def import_summary(imports):
    return "; ".join(f"{name}: {len(functions)}" for name, functions in sorted(imports.items()))


def cmd_check_surrogate(objdump, exe):
    report = Report("surrogate")
    imports, characteristics = check_standalone(report, objdump, exe, "pei-i386")
    if "large address aware" not in characteristics:
        report.fail(f"{os.path.basename(exe)} is not large-address-aware (characteristics: "
                    f"{', '.join(characteristics) or 'none'})")
    if "executable" not in characteristics or "DLL" in characteristics:
        report.fail(f"{os.path.basename(exe)} is not a program")
    return report.finish(f"a large-address-aware i386 program importing Windows' own DLLs "
                         f"only ({import_summary(imports)})")


def cmd_check_bridge64(objdump, dll):
    report = Report("x64 imports")
    imports, characteristics = check_standalone(report, objdump, dll, "pei-x86-64")
    if "DLL" not in characteristics:
        report.fail(f"{os.path.basename(dll)} is not a DLL")
    return report.finish(f"an x86-64 DLL importing Windows' own DLLs only, no {API_DLL} "
                         f"({import_summary(imports)})")


COMMANDS = {
    "refs": (cmd_refs, 2),
    "def": (cmd_def, 4),
    "natives": (cmd_natives, 2),
    "check-exports": (cmd_check_exports, 3),
    "check-stdcall": (cmd_check_stdcall, 3),
    "check-imports": (cmd_check_imports, 3),
    "check-stripped": (cmd_check_stripped, 3),
    "check-refs": (cmd_check_refs, 4),
    "check-surrogate": (cmd_check_surrogate, 2),
    "check-bridge64": (cmd_check_bridge64, 2),
}


def main(argv):
    if len(argv) < 2 or argv[1] not in COMMANDS or len(argv) - 2 != COMMANDS[argv[1]][1]:
        sys.exit(__doc__)
    command, _ = COMMANDS[argv[1]]
    return command(*argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
