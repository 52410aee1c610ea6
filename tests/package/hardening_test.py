"""Debian's hardening-check on the program as built and as packaged.

    python3 hardening_test.py PROGRAM DEB_DIR VERSION OBJECTS...

OBJECTS are the object files and static libraries the program is linked
from. Stack protector, position independence, read-only relocations and
immediate binding must each be "yes". Control flow protection must be "yes"
too, unless the C library's own start files, which the linker puts into every
program, carry no control-flow marking (as Debian 12's do): a program is
only marked when all its parts are. Then every object of ours must be
marked, which is all a build can do.
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM, DEB_DIR, VERSION = sys.argv[1:4]
OBJECTS = sys.argv[4:]
CET = "x86 feature: IBT, SHSTK"
REQUIRED = ("Position Independent Executable", "Stack protected", "Read-only relocations",
            "Immediate binding")
CONTROL_FLOW = "Control flow integrity"


def verdicts(program):
    """hardening-check's verdict for each property: its text after the colon."""
    done = subprocess.run(["hardening-check", program], capture_output=True, text=True)
    found = {}
    for line in done.stdout.splitlines()[1:]:
        name, _, verdict = line.strip().partition(": ")
        found[name] = verdict
    return found


def marked(path):
    """The control-flow marking of each member of an object file or archive."""
    notes = subprocess.run(["readelf", "-n", "-W", path], capture_output=True, text=True,
                           check=True).stdout
    members, current = {}, os.path.basename(path)
    for line in notes.splitlines():
        if line.startswith("File: "):
            current = line[len("File: "):]
            members[current] = False
        elif CET in line:
            members[current] = True
    return members or {path: False}


def start_files_marked():
    names = ("Scrt1.o", "crti.o", "crtn.o")
    paths = [subprocess.run(["c++", "-print-file-name=" + name], capture_output=True,
                            text=True, check=True).stdout.strip() for name in names]
    return all(all(marked(path).values()) for path in paths)


class HardeningTest(unittest.TestCase):
    def check(self, program):
        found = verdicts(program)
        for name in REQUIRED + (CONTROL_FLOW,):
            self.assertIn(name, found, "hardening-check gave no %r for %s" % (name, program))
        for name in REQUIRED:
            self.assertTrue(found[name].startswith("yes"), "%s: %s" % (name, found[name]))
        if not found[CONTROL_FLOW].startswith("yes"):
            self.assertFalse(start_files_marked(),
                             "the start files are marked, the program is not: "
                             + found[CONTROL_FLOW])
        return found

    def test_the_built_program(self):
        self.check(PROGRAM)

    def test_the_packaged_program(self):
        found = glob.glob(os.path.join(DEB_DIR, "grafedit_%s_*.deb" % VERSION))
        self.assertEqual(len(found), 1, found)
        with tempfile.TemporaryDirectory(prefix="grafedit-root-") as root:
            subprocess.run(["dpkg-deb", "-x", found[0], root], check=True)
            self.check(os.path.join(root, "usr", "bin", "grafedit"))

    def test_every_object_of_the_program_has_control_flow_protection(self):
        self.assertTrue(OBJECTS)
        unmarked = [member for path in OBJECTS for member, ok in marked(path).items()
                    if not ok]
        self.assertEqual(unmarked, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
