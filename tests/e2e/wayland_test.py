"""The real program as a native Wayland client of weston.

    python3 wayland_test.py GRAFEDIT X11PROBE

Each compositor has its own socket name and its own XDG_RUNTIME_DIR (mode
0700); the program gets QT_QPA_PLATFORM=wayland and no DISPLAY, so it cannot
fall back to X11. Weston's screenshooter (allowed by --debug) takes the
compositor's picture. The reference is the same program under Xvfb: the
toolbar's buttons and the hint label must be the same pixels. Where the
window lands is weston's choice (a Wayland client cannot place its window),
so the test looks for it.

The headless backend has no input device. To press the window's close box
the program runs on a second weston whose x11 backend shows its output in an
Xvfb of the test's own, which gives weston a pointer that xdotool moves.
Needs weston, Qt's Wayland plugin, Xvfb, xdotool and xwd.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as e2e  # noqa: E402

GRAFEDIT, PROBE = (sys.argv[1], sys.argv[2]) if __name__ == "__main__" else (None, None)
from xwdimage import read_png  # noqa: E402

OUTPUT = (1024, 768)
# The toolbar, in client coordinates, in two parts that leave out the width
# box, whose caret shows where the box has the keyboard focus: the
# six tool buttons, then the two colour buttons and the hint label.
TOOLS = (1, 2, 191, 22)
COLOURS_AND_HINT = (277, 2, 742 - 277, 22)


class Weston:
    """A weston of its own: `backend` is "headless" or "x11" (the latter on
    the X server that DISPLAY names), with an output of `output` (width,
    height) in its logical pixels at output scale `scale`."""

    def __init__(self, backend, output=OUTPUT, scale=1):
        self.runtime = tempfile.TemporaryDirectory(prefix="grafedit-wayland-")
        os.chmod(self.runtime.name, 0o700)
        self.socket = "grafedit-%d-%s" % (os.getpid(), backend)
        self.log = tempfile.TemporaryFile()
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime.name,
                        WAYLAND_DISPLAY=self.socket)
        self.process = subprocess.Popen(
            ["weston", "--backend=%s-backend.so" % backend, "--socket=" + self.socket,
             "--width=%d" % output[0], "--height=%d" % output[1], "--scale=%d" % scale,
             "--use-pixman", "--debug",
             "--idle-time=0", "--no-config"],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        e2e.wait_until("weston's socket", lambda: self.process.poll() is None and os.path.exists(
            os.path.join(self.runtime.name, self.socket)) or self._ended())

    def _ended(self):
        if self.process.poll() is not None:
            raise AssertionError("weston ended: " + self.output())
        return False

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def screenshot(self):
        """The compositor's output: width, height, RGB rows."""
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env, check=True,
                           capture_output=True, timeout=e2e.TIMEOUT)
            shots = glob.glob(os.path.join(folder, "*.png"))
            if len(shots) != 1:
                raise AssertionError("weston-screenshooter wrote %s" % shots)
            return read_png(shots[0])

    def scene(self):
        """weston's scene graph, as weston-debug prints it."""
        return subprocess.run(["weston-debug", "scene-graph"], env=self.env,
                              capture_output=True, text=True, timeout=e2e.TIMEOUT).stdout

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()
        self.runtime.cleanup()


def toplevels(scene):
    """The xdg_toplevel views of weston's scene graph: (title, view, opaque),
    each rectangle (x1, y1, x2, y2) in the output's logical pixels."""
    found = []
    pattern = re.compile(r"role xdg_toplevel,.*top-level window '(.*)' of .*?\):\n"
                         r"\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\n"
                         r"(?:\s*\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\])?")
    for match in pattern.finditer(scene):
        numbers = [int(v) if v is not None else None for v in match.groups()[1:]]
        found.append((match.group(1), tuple(numbers[:4]),
                      tuple(numbers[4:]) if numbers[4] is not None else None))
    return found


def pointer_cursor(scene):
    """The pointer's cursor in weston's scene graph: (PID of the client that
    set it, its top-left x, y in the output's logical pixels), or None."""
    match = re.search(r"role wl_pointer-cursor, PID (\d+),.*\n"
                      r"\s*position: \((-?\d+), (-?\d+)\)", scene)
    return match and tuple(int(v) for v in match.groups())


class WaylandEditor(e2e.Editor):
    """The program on `weston`, with a home folder of its own; its output and
    its end as for the program under X11."""

    def __init__(self, program, probe, weston, **env_vars):
        self.program, self.probe = program, probe
        self.log = tempfile.TemporaryFile()
        self.home = tempfile.TemporaryDirectory()
        self.temp = tempfile.TemporaryDirectory()
        env = dict(weston.env, HOME=self.home.name, TMPDIR=self.temp.name,
                   QT_QPA_PLATFORM="wayland", **env_vars)
        for name in ("DISPLAY", "XDG_CONFIG_HOME", "QT_QPA_PLATFORMTHEME"):
            env.pop(name, None)
        self.process = subprocess.Popen([program], stdout=self.log,
                                        stderr=subprocess.STDOUT, env=env)


def find(rows, part):
    """Where `part` (RGB rows) lies within `rows`: (x, y) of its top-left, or None."""
    first, height = part[0], len(part)
    for y in range(len(rows) - height + 1):
        at = rows[y].find(first)
        while at != -1:
            if at % 3 == 0 and all(rows[y + i][at:at + len(part[i])] == part[i]
                                   for i in range(1, height)):
                return at // 3, y
            at = rows[y].find(first, at + 1)
    return None


def x11_reference():
    """The toolbar's two parts as the program shows them under Xvfb."""
    server = e2e.start_x_server()
    editor = None
    try:
        editor = e2e.Editor(GRAFEDIT, PROBE)
        e2e.wait_until("the window painted", lambda: e2e.has_maroon(editor.rows(e2e.LABEL)))
        return editor.rows(TOOLS), editor.rows(COLOURS_AND_HINT)
    finally:
        if editor:
            editor.close()
        server.terminate()
        server.wait()


class WaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        saved = os.environ.get("DISPLAY")
        try:
            cls.tools, cls.colours_and_hint = x11_reference()
        finally:
            os.environ.pop("DISPLAY", None)
            if saved is not None:
                os.environ["DISPLAY"] = saved

    def start(self, weston):
        """Starts the program on `weston` and waits until its toolbar shows as
        under X11; returns the client area's top-left in the output."""
        editor = WaylandEditor(GRAFEDIT, PROBE, weston)
        self.addCleanup(editor.close)

        def shown():
            if editor.process.poll() is not None:
                raise AssertionError("the program ended with %s: %s"
                                     % (editor.process.returncode, editor.output()))
            _, _, rows = weston.screenshot()
            at = find(rows, self.tools)
            return at and (at, rows)
        try:
            (x, y), rows = e2e.wait_until("the toolbar on Wayland", shown, timeout=30)
        except AssertionError as error:
            raise AssertionError("%s; program output: %s" % (error, editor.output()))
        origin = (x - TOOLS[0], y - TOOLS[1])
        # The colour buttons and the hint label, at their places beside the tools.
        left, top = origin[0] + COLOURS_AND_HINT[0], origin[1] + COLOURS_AND_HINT[1]
        shown_right = [row[3 * left:3 * (left + COLOURS_AND_HINT[2])]
                       for row in rows[top:top + COLOURS_AND_HINT[3]]]
        self.assertEqual(shown_right, self.colours_and_hint)
        return editor, origin

    def test_headless_shows_the_toolbar_glyphs_and_the_hint_as_under_x11(self):
        weston = Weston("headless")
        self.addCleanup(weston.close)
        editor, _ = self.start(weston)
        self.assertIsNone(editor.process.poll(), editor.output())

    def test_the_close_box_ends_it_with_exit_code_0(self):
        server = e2e.start_x_server()
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        weston = Weston("x11")
        self.addCleanup(weston.close)
        screen = e2e.wait_until("weston's window", lambda: subprocess.run(
            ["xdotool", "search", "--class", "Weston Compositor"],
            capture_output=True, text=True).stdout.split())[0]

        def park():
            # weston's x11 backend moves its pointer by the X pointer's
            # moves, and stops it at the output's edges: once both are in
            # the top-left corner, they go together. There the pointer hides
            # nothing of the window either.
            e2e.run("xdotool", "mousemove", "--window", screen, "0", "0")
        park()
        editor, (left, top) = self.start(weston)
        # The close box is the rightmost mark drawn in the title bar above
        # the client area, in the client area's last columns. A loaded
        # machine can show the title bar late or leave weston's pointer
        # behind the X pointer's moves: each try looks for the box again in a
        # new screenshot, moves from the corner where both pointers meet, and
        # clicks once weston's scene graph has the program's cursor there
        # (its top-left at most 16 pixels up and left of the pointer).
        tries = []
        code = None
        for _ in range(3):
            park()
            time.sleep(0.2)
            _, _, rows = weston.screenshot()
            title = [row[3 * (left + 700):3 * (left + 800)] for row in rows[max(0, top - 30):top]]
            marks = [(x, y) for y, row in enumerate(title) for x in range(100)
                     if max(row[3 * x:3 * x + 3]) < 80]
            self.assertTrue(marks, "no close box above the client area")
            right = max(x for x, _ in marks)
            box = [(x, y) for x, y in marks if x > right - 14]
            x = left + 700 + sum(x for x, _ in box) // len(box)
            y = max(0, top - 30) + sum(y for _, y in box) // len(box)
            e2e.run("xdotool", "mousemove", "--window", screen, str(x), str(y))

            def cursor_at_box():
                cursor = pointer_cursor(weston.scene())
                return (cursor if cursor and cursor[0] == editor.process.pid
                        and 0 <= x - cursor[1] <= 16 and 0 <= y - cursor[2] <= 16 else None)
            try:
                cursor = e2e.wait_until("the cursor at the close box", cursor_at_box, timeout=3)
            except AssertionError:
                tries.append("the box at %s, the cursor (PID, x, y) %s"
                             % ((x, y), pointer_cursor(weston.scene())))
                continue
            e2e.run("xdotool", "click", "1")
            try:
                code = editor.process.wait(e2e.TIMEOUT / 3)
                break
            except subprocess.TimeoutExpired:
                shown = [t for t, _, _ in toplevels(weston.scene())]
                tries.append("a click at %s with the cursor at %s, then the windows %s"
                             % ((x, y), cursor[1:], shown))
                if not shown:
                    code = self.ended_after_its_window(editor)
                    break
        if code is None:
            self.fail("the close box did not end the program: %s; program output: %s"
                      % ("; ".join(tries), editor.output()))
        self.assertEqual(code, 0, editor.output())

    def ended_after_its_window(self, editor):
        """The exit code of the program, its window closed; fails when it has
        not ended within the time limit, with its threads' stacks where gdb
        is at hand."""
        try:
            return editor.process.wait(e2e.TIMEOUT)
        except subprocess.TimeoutExpired:
            pass
        stacks = ""
        if shutil.which("gdb"):
            stacks = subprocess.run(
                ["gdb", "-batch", "-p", str(editor.process.pid), "-ex", "thread apply all bt"],
                capture_output=True, text=True, timeout=60).stdout
        self.fail("the program closed its window but did not end; its threads: %s; "
                  "program output: %s" % (stacks or "(no gdb)", editor.output()))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
