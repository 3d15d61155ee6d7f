#!/usr/bin/env python3
"""The installed programs and DLLs import nothing that 32-bit Windows XP's system libraries lack, and carry
no debug sections.

A missing import stops a program or DLL from loading at all, so one such call in any source file or library
that a deliverable links makes the whole deliverable unusable on its oldest target. What XP lacks is read from
the toolchain's own headers, not from a list kept by hand: the Windows headers that the tree includes are
preprocessed at _WIN32_WINNT 0x0501 and at the newest version, and every function they declare only at the
newest is one that came after XP (and the few that the headers declare for XP too, below). An import of such a name, from whichever system library the binary's import
table names, is a fault.

Wine reads every section of an image into memory, the debug ones too: an installed binary with its debug
information left in (the build keeps it in <file>.debug beside it) holds many times its own size for nothing.

Usage: check_imports.py CXX SOURCES DEFINES OBJDUMP FILE... [--sections FILE...]
           (CXX the cross compiler, SOURCES the top of the tree whose #include <...> lines name the headers,
           DEFINES the build's definitions separated by ";"; exit 1 with one line per forbidden import or
           debug section; the files after --sections, the installed binaries that are no deliverable, are
           checked for debug sections only)
       check_imports.py --self-test CXX OBJDUMP
           (shows on a small program built here and on made-up section tables that the checks fire)
"""
import os
import re
import subprocess
import sys
import tempfile

XP = "0x0501"
NEWEST = "0x0A00"
# Above every NTDDI_* level the headers know, so that nothing newer stays hidden.
NEWEST_NTDDI = "0x0A00FFFF"
# Defines that set the target version; the check sets its own.
VERSION_DEFINES = ("_WIN32_WINNT", "WINVER", "NTDDI_VERSION", "_WIN32_IE")

# The headers declare these for every version, though only 64-bit XP and later systems have them.
UNGATED_NEWER = {"RegGetValueA", "RegGetValueW"}

# A declared function as the preprocessor leaves it: "... __attribute__((__stdcall__)) Name (".
DECLARED = re.compile(r"__(?:stdcall|cdecl)__\)\)\s*([A-Za-z_]\w*)\s*\(")
INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+\.h)>", re.MULTILINE)


def tree_headers(top):
    """The <...>.h headers that the tree's sources include, <windows.h> first (the others expect it)."""
    found = set()
    for folder, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
        for name in files:
            if name.endswith((".h", ".hpp", ".c", ".cpp")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    found.update(INCLUDE.findall(f.read()))
    found.discard("windows.h")
    return ["windows.h"] + sorted(found)


def declared(cxx, headers, defines, version, ntddi=None):
    """Names of the functions that the headers declare at the given _WIN32_WINNT."""
    # A header another platform's build includes (sockets, libraries of the native build) is skipped.
    source = "".join("#if __has_include(<%s>)\n#include <%s>\n#endif\n" % (h, h) for h in headers)
    flags = ["-D" + d for d in defines if d.split("=", 1)[0] not in VERSION_DEFINES]
    flags += ["-D_WIN32_WINNT=" + version, "-DWINVER=" + version]
    if ntddi:
        flags.append("-DNTDDI_VERSION=" + ntddi)
    run = subprocess.run([cxx, "-E", "-P", "-x", "c++", "-"] + flags, input=source, capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("preprocessing the Windows headers at %s failed:\n%s" % (version, run.stderr[-2000:]))
    return set(DECLARED.findall(run.stdout))


def newer_than_xp(cxx, headers, defines):
    return (declared(cxx, headers, defines, NEWEST, NEWEST_NTDDI) - declared(cxx, headers, defines, XP)) | UNGATED_NEWER


def imports(dump):
    """(library, function) pairs from the import tables of `objdump -p` output."""
    found = []
    library = None
    for line in dump.splitlines():
        text = line.strip()
        if text.startswith("DLL Name:"):
            library = text.split(":", 1)[1].strip().lower()
        elif library:
            # "<vma> <hint> <name>" rows of the hint/name table
            parts = text.split()
            if len(parts) >= 3 and parts[1].isdigit() and all(c in "0123456789abcdef" for c in parts[0].lower()):
                found.append((library, parts[2]))
    return found


def sections(dump):
    """Section names from the section table of `objdump -h` output."""
    found = []
    table = False
    for line in dump.splitlines():
        if line.startswith("Sections:"):
            table = True
        elif table and not line.strip():
            table = False
        elif table:
            # "<index> <name> <size> <vma> ..." rows, each followed by a row of flags
            parts = line.split()
            if len(parts) >= 3 and parts[0].isdigit():
                found.append(parts[1])
    return found


def faults(name, dump, newer, deliverable=True):
    found = []
    if deliverable:
        found = ["%s imports %s from %s, which 32-bit Windows XP does not have" % (name, fn, lib)
                 for lib, fn in imports(dump) if fn in newer]
    debug = [s for s in sections(dump) if s.startswith(".debug")]
    if debug:
        found.append("%s carries debug sections (%s): they belong in its .debug file" % (name, " ".join(debug)))
    return found


def read(objdump, path):
    return subprocess.run([objdump, "-h", "-p", path], check=True, capture_output=True, text=True).stdout


def self_test(cxx, objdump):
    ok = True
    newer = newer_than_xp(cxx, ["windows.h", "shlwapi.h"], ["UNICODE", "WIN32_LEAN_AND_MEAN"])
    # What the headers say came after XP, and what they say XP has.
    for name, want in [("GetTickCount64", True), ("CompareStringOrdinal", True), ("RegDeleteTreeW", True),
                       ("RegGetValueW", True), ("GetTickCount", False), ("CompareStringW", False), ("SHDeleteKeyW", False)]:
        if (name in newer) != want:
            print("self-test: %s %s among the calls newer than XP" % (name, "missing" if want else "wrongly"))
            ok = False

    # A real program built here, once with a call that XP lacks and once with its XP form.
    with tempfile.TemporaryDirectory() as folder:
        for call, want in [("GetTickCount64", ["tick.exe imports GetTickCount64 from kernel32.dll, "
                                               "which 32-bit Windows XP does not have"]),
                           ("GetTickCount", [])]:
            source = os.path.join(folder, "tick.cpp")
            binary = os.path.join(folder, "tick.exe")
            with open(source, "w") as f:
                f.write("#include <windows.h>\nint main() { return static_cast<int>(%s()); }\n" % call)
            subprocess.run([cxx, "-s", "-D_WIN32_WINNT=0x0601", source, "-o", binary], check=True)
            got = faults("tick.exe", read(objdump, binary), newer)
            if got != want:
                print("self-test: with %s got %r" % (call, got))
                ok = False

    dump = """
Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         0001a2c4  00401000  00401000  00000400  2**4
                  CONTENTS, ALLOC, LOAD, READONLY, CODE, DATA
  1 .gnu_debuglink 00000010  0041c000  0041c000  0001a800  2**2
                  CONTENTS, READONLY, DEBUGGING

The Import Tables (interpreted .idata section contents)
	DLL Name: ADVAPI32.dll
	vma:  Hint/Ord Member-Name Bound-To
	1a2c4	  630  RegCloseKey
	1a2d4	  651  RegDeleteTreeW

	DLL Name: KERNEL32.dll
	vma:  Hint/Ord Member-Name Bound-To
	1a300	  100  CreateFileW
"""
    # The link to the debug file is no debug information; the sections themselves are.
    unsplit = dump.replace("""                  CONTENTS, READONLY, DEBUGGING
""", """                  CONTENTS, READONLY, DEBUGGING
  2 .debug_info   0020a1b3  0041d000  0041d000  0001a810  2**0
                  CONTENTS, READONLY, DEBUGGING
  3 .debug_line   00031f00  0062e000  0062e000  0022b9c4  2**0
                  CONTENTS, READONLY, DEBUGGING
""")
    tree = "x.dll imports RegDeleteTreeW from advapi32.dll, which 32-bit Windows XP does not have"
    debug = "x.dll carries debug sections (.debug_info .debug_line): they belong in its .debug file"
    for given, deliverable, want in [(dump, True, [tree]), (dump, False, []), (unsplit, True, [tree, debug]),
                                     (unsplit, False, [debug])]:
        got = faults("x.dll", given, newer, deliverable)
        if got != want:
            print("self-test: got %r" % got)
            ok = False
    return ok


def main(argv):
    if argv[1:2] == ["--self-test"] and len(argv) == 4:
        return 0 if self_test(argv[2], argv[3]) else 1
    if len(argv) < 6:
        print(__doc__)
        return 2
    cxx, top, defines, objdump, files = argv[1], argv[2], [d for d in argv[3].split(";") if d], argv[4], argv[5:]
    others = []
    if "--sections" in files:
        at = files.index("--sections")
        files, others = files[:at], files[at + 1:]
    newer = newer_than_xp(cxx, tree_headers(top), defines)
    found = []
    for path in files + others:
        dump = read(objdump, path)
        if "DLL Name:" not in dump:
            found.append("%s: no import table read" % path)
        if ".text" not in sections(dump):
            found.append("%s: no section table read" % path)
        found += faults(path.rsplit("/", 1)[-1], dump, newer, path in files)
    for line in found:
        print(line)
    print("%d faults in %d files (%d calls the headers declare only after XP)" % (len(found), len(files) + len(others),
                                                                                len(newer)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
