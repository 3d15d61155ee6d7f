#!/usr/bin/env python3
"""The installed programs and DLLs import nothing that 32-bit Windows XP's system libraries lack.

A missing import stops a program or DLL from loading at all, so one such call in any source file that a
deliverable links makes the whole deliverable unusable on its oldest target. The list holds the calls this
tree has reached for; add to it when another turns up.

Usage: check_imports.py OBJDUMP FILE...   (exit 1 with one line per forbidden import)
       check_imports.py --self-test       (shows on a made-up import table that the check fires)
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


def faults(name, dump):
    return ["%s imports %s from %s, which 32-bit Windows XP does not have" % (name, fn, lib)
            for lib, fn in imports(dump) if (lib, fn) in MISSING_ON_XP]


def self_test():
    dump = """
The Import Tables (interpreted .idata section contents)
	DLL Name: ADVAPI32.dll
	vma:  Hint/Ord Member-Name Bound-To
	1a2c4	  630  RegCloseKey
	1a2d4	  651  RegGetValueW

	DLL Name: KERNEL32.dll
	vma:  Hint/Ord Member-Name Bound-To
	1a300	  100  CreateFileW
"""
    got = faults("x.dll", dump)
    want = ["x.dll imports RegGetValueW from advapi32.dll, which 32-bit Windows XP does not have"]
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
    found = []
    for path in files:
        dump = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
        if "DLL Name:" not in dump:
            found.append("%s: no import table read" % path)
        found += faults(path.rsplit("/", 1)[-1], dump)
    for line in found:
        print(line)
    print("%d forbidden imports in %d files" % (len(found), len(files)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
