"""The package is reproducible: the tracked files, copied into another folder
at another time (so every file there has a new time) and built there afresh,
give a package byte for byte the same as the one CPack built from this tree;
and neither folder's path is in the program.

    python3 reproducible_test.py SOURCE_DIR DEB_DIR VERSION SOURCE_DATE_EPOCH PROGRAM

DEB_DIR holds the package of this tree (grafedit_VERSION_<arch>.deb), PROGRAM
is this tree's built program, before CPack strips it. The
second build runs cmake and cpack as `make package` does, with the same
SOURCE_DATE_EPOCH, and without a compiler cache.
"""
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR, DEB_DIR, VERSION, EPOCH, PROGRAM = sys.argv[1:6]


def run(*args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(args), done.stdout[-4000:],
                                                  done.stderr[-4000:]))
    return done.stdout


def one_package(folder):
    found = glob.glob(os.path.join(folder, "grafedit_%s_*.deb" % VERSION))
    if len(found) != 1:
        raise AssertionError("expected one grafedit_%s_*.deb in %s, found %s"
                             % (VERSION, folder, found))
    return found[0]


def copy_tracked_files(source, target):
    """The files git tracks, as they are in the working tree, with new times."""
    listed = run("git", "-C", source, "ls-files", "-z").split("\0")
    for name in filter(None, listed):
        path = os.path.join(source, name)
        if not os.path.lexists(path):
            continue  # deleted and not yet committed
        os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
        shutil.copy(path, os.path.join(target, name), follow_symlinks=False)


def differing_members(first, second, scratch):
    """The paths inside the two packages whose contents differ."""
    found = []
    for part in ("control", "data"):
        roots = []
        for n, deb in enumerate((first, second)):
            root = os.path.join(scratch, "%s%d" % (part, n))
            os.makedirs(root)
            run("dpkg-deb", "-e" if part == "control" else "-x", deb, root)
            roots.append(root)
        for folder, _, files in os.walk(roots[0]):
            for name in files:
                one = os.path.join(folder, name)
                two = os.path.join(roots[1], os.path.relpath(one, roots[0]))
                if not os.path.exists(two) or not filecmp.cmp(one, two, shallow=False):
                    found.append(part + ":" + os.path.relpath(one, roots[0]))
    return found


class ReproducibleTest(unittest.TestCase):
    def test_a_copy_built_elsewhere_gives_the_same_bytes(self):
        first = one_package(DEB_DIR)
        with tempfile.TemporaryDirectory(prefix="grafedit-again-") as scratch:
            # Another folder, of another length, and one second later at least.
            source = os.path.join(scratch, "elsewhere", "source")
            build = os.path.join(scratch, "b")
            time.sleep(1)
            copy_tracked_files(SOURCE_DIR, source)
            env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
            env.pop("CMAKE_CXX_COMPILER_LAUNCHER", None)
            started = time.monotonic()
            run("cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release", env=env)
            run("cmake", "--build", build, "-j", str(os.cpu_count() or 1), env=env)
            run("cpack", "-G", "DEB", "-B", os.path.join(build, "deb"),
                "--config", os.path.join(build, "CPackConfig.cmake"), cwd=build, env=env)
            print("second build and package: %.0f s" % (time.monotonic() - started),
                  file=sys.stderr)
            second = one_package(os.path.join(build, "deb"))

            # Build paths: the source folder and the build folder, of both.
            this_build = os.path.dirname(os.path.dirname(PROGRAM))
            for program, paths in ((os.path.join(build, "app", "grafedit"), (source, build)),
                                   (PROGRAM, (SOURCE_DIR, this_build))):
                with open(program, "rb") as f:
                    binary = f.read()
                for path in paths:
                    self.assertNotIn(os.path.realpath(path).encode(), binary, program)

            same = filecmp.cmp(first, second, shallow=False)
            if not same:
                self.fail("the packages differ in %s" % differing_members(
                    first, second, os.path.join(scratch, "diff")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
