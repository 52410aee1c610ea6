"""The Debian package that CPack built: its files, its control fields, what
lintian says of it, and the packaged program started from a throw-away root.

    python3 package_test.py DEB_DIR VERSION X11PROBE [unittest names...]

DEB_DIR holds grafedit_VERSION_<arch>.deb. Nothing is installed on the
machine: the install check unpacks the package with dpkg-deb -x into a
temporary folder, which dpkg's own database never hears of.
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import driver as e2e  # noqa: E402

DEB_DIR, VERSION, PROBE = sys.argv[1:4]

# Every file of the package with its mode; every directory is drwxr-xr-x.
# All are owned by root.
FILES = {
    "usr/bin/grafedit": "-rwxr-xr-x",
    "usr/share/applications/grafedit.desktop": "-rw-r--r--",
    "usr/share/doc/grafedit/changelog.gz": "-rw-r--r--",
    "usr/share/doc/grafedit/copyright": "-rw-r--r--",
    "usr/share/icons/hicolor/16x16/apps/grafedit.png": "-rw-r--r--",
    "usr/share/icons/hicolor/32x32/apps/grafedit.png": "-rw-r--r--",
    "usr/share/icons/hicolor/48x48/apps/grafedit.png": "-rw-r--r--",
    "usr/share/icons/hicolor/64x64/apps/grafedit.png": "-rw-r--r--",
    "usr/share/icons/hicolor/128x128/apps/grafedit.png": "-rw-r--r--",
    "usr/share/icons/hicolor/256x256/apps/grafedit.png": "-rw-r--r--",
    "usr/share/lintian/overrides/grafedit": "-rw-r--r--",
    "usr/share/man/man1/grafedit.1.gz": "-rw-r--r--",
    "usr/share/metainfo/org.example.grafedit.metainfo.xml": "-rw-r--r--",
}


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def package():
    found = glob.glob(os.path.join(DEB_DIR, "grafedit_%s_*.deb" % VERSION))
    if len(found) != 1:
        raise AssertionError("expected one grafedit_%s_*.deb in %s, found %s"
                             % (VERSION, DEB_DIR, found))
    return found[0]


class PackageTest(unittest.TestCase):
    def test_holds_exactly_the_files_listed(self):
        files, directories = {}, set()
        for line in run("dpkg-deb", "-c", package()).splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            path = path.removeprefix("./").rstrip("/")
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", path)
                if path:
                    directories.add(path)
            else:
                files[path] = mode
        self.assertEqual(files, FILES)
        # No directory but those that lead to the files.
        leading = set()
        for path in FILES:
            while (path := os.path.dirname(path)):
                leading.add(path)
        self.assertEqual(directories, leading)

    def test_control_fields(self):
        fields = {}
        for name in ("Package", "Version", "Section", "Priority", "Depends", "Recommends"):
            fields[name] = run("dpkg-deb", "-f", package(), name).strip()
        self.assertEqual(fields["Package"], "grafedit")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Section"], "graphics")
        self.assertEqual(fields["Priority"], "optional")
        depends = {d.split()[0] for d in fields["Depends"].split(", ")}
        # The libraries the binary links, found by dpkg-shlibdeps, and the
        # window-system plugin Qt loads at run time.
        for needed in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                       "qt6-qpa-plugins"):
            self.assertIn(needed, depends)
        self.assertEqual(fields["Recommends"],
                         "fonts-liberation, qt6-image-formats-plugins, qt6-wayland")

    def test_lintian_finds_no_error_and_no_unaccepted_warning(self):
        checked = subprocess.run(["lintian", "--fail-on", "error,warning", package()],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_installed_program_shows_its_window_and_the_close_box_ends_it(self):
        server = e2e.start_x_server()
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        with tempfile.TemporaryDirectory(prefix="grafedit-root-") as root:
            run("dpkg-deb", "-x", package(), root)
            program = os.path.join(root, "usr", "bin", "grafedit")
            editor = e2e.Editor(program, PROBE)
            try:
                self.assertEqual(os.readlink("/proc/%d/exe" % editor.process.pid), program)
                self.assertEqual(editor.title(), "Графический редактор")
                run(PROBE, "close", editor.window)
                self.assertEqual(editor.wait_exit(), 0, editor.output())
            finally:
                editor.close()

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
