#!/usr/bin/env python3
"""The installed programs and DLLs import nothing that 32-bit Windows XP's system libraries lack, and carry
no debug sections.

A missing import stops a program or DLL from loading at all, so one such call in any source file that a
deliverable links makes the whole deliverable unusable on its oldest target. The list holds the calls this
tree has reached for; add to it when another turns up.

Wine reads every section of an image into memory, the debug ones too: an installed binary with its debug
information left in (the build keeps it in <file>.debug beside it) holds many times its own size for nothing.

Usage: check_imports.py OBJDUMP FILE... [--sections FILE...]
           (exit 1 with one line per forbidden import or debug section; the files after --sections, the
           installed binaries that are no deliverable, are checked for debug sections only)
       check_imports.py --self-test   (shows on made-up headers and import tables that the checks fire)
"""
import subprocess
import sys

# (library, function) pairs that XP's 32-bit system libraries do not export.
MISSING_ON_XP = {
    ("advapi32.dll", "RegGetValueW"),
    ("advapi32.dll", "RegGetValueA"),
}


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


def faults(name, dump, deliverable=True):
    found = ["%s imports %s from %s, which 32-bit Windows XP does not have" % (name, fn, lib)
             for lib, fn in imports(dump) if deliverable and (lib, fn) in MISSING_ON_XP]
    debug = [s for s in sections(dump) if s.startswith(".debug")]
    if debug:
        found.append("%s carries debug sections (%s): they belong in its .debug file" % (name, " ".join(debug)))
    return found


def self_test():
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
	1a2d4	  651  RegGetValueW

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
    cases = [
        (dump, True, ["x.dll imports RegGetValueW from advapi32.dll, which 32-bit Windows XP does not have"]),
        (dump, False, []),
        (unsplit, True, ["x.dll imports RegGetValueW from advapi32.dll, which 32-bit Windows XP does not have",
                         "x.dll carries debug sections (.debug_info .debug_line): they belong in its .debug file"]),
        (unsplit, False,
         ["x.dll carries debug sections (.debug_info .debug_line): they belong in its .debug file"]),
    ]
    for given, deliverable, want in cases:
        got = faults("x.dll", given, deliverable)
        if got != want:
            print("self-test: got %r" % got)
            return False
    return True


def main(argv):
    if argv[1:2] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(argv) < 3:
        print(__doc__)
        return 2
    objdump, files = argv[1], argv[2:]
    others = []
    if "--sections" in files:
        at = files.index("--sections")
        files, others = files[:at], files[at + 1:]
    found = []
    for path in files + others:
        dump = subprocess.run([objdump, "-h", "-p", path], check=True, capture_output=True, text=True).stdout
        if "DLL Name:" not in dump:
            found.append("%s: no import table read" % path)
        if ".text" not in sections(dump):
            found.append("%s: no section table read" % path)
        found += faults(path.rsplit("/", 1)[-1], dump, path in files)
    for line in found:
        print(line)
    print("%d faults in %d files" % (len(found), len(files) + len(others)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
