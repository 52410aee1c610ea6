"""The real program as a native Wayland client of weston at output scale 2,
and at output scale 1 with Qt's own factors 1.25 and 1.75, driven with real
input and read back from the files it saves.

    python3 wayland_scale_test.py GRAFEDIT X11PROBE
    python3 wayland_scale_test.py GRAFEDIT X11PROBE --table [SCALExFACTOR...]

weston's x11 backend, in an Xvfb of the test's own, shows its output in an X
window of the output's device pixels and gives weston a pointer that xdotool
moves and clicks. weston's scene graph (weston-debug, allowed by --debug)
says where the program's window is and where its client area (the opaque
part, without the title bar and frame that Qt draws itself) begins; xwd
reads the output's device pixels. The program opens a picture whose every
pixel has a colour of its own, so that the screen names the pixel shown on
each device pixel; 176 pencil clicks on device pixels at every offset within
the pixels' device squares are then compared with the file it saves: black
exactly at the pixels shown under the clicks.

The second form prints, for each output scale and Qt factor (by default
1x1, 1x1.25, 1x1.5, 1x1.75 and 2x1), how many of the 176 clicks painted the
pixel shown under the pointer.

Skipped with the reason where weston, its x11 backend or Qt's Wayland plugin
cannot be had.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as e2e  # noqa: E402
import wayland_test as wl  # noqa: E402
from scale_test import click_devices, code_bytes, shown_code, write_coded_bmp  # noqa: E402
from xwdimage import XwdImage  # noqa: E402

GRAFEDIT, PROBE = (sys.argv[1], sys.argv[2]) if __name__ == "__main__" else (None, None)

SCREEN = "2400x1800x24"
TITLE = "Графический редактор"


class WestonRun:
    """The program on a weston of output scale `output_scale` (an x11
    backend in the test's Xvfb), with QT_SCALE_FACTOR `factor`. Positions
    here are the output's device pixels, which are those of weston's X
    window; the layout's own are Qt's logical pixels at ratio output_scale
    x factor (`scale`)."""

    def __init__(self, program, output_scale, factor):
        # Device pixels per logical pixel of Qt's, as scale_test has it.
        self.scale = output_scale * factor
        self.output_scale = output_scale
        # Room for the window and its frame: about 820 x 760 logical pixels
        # of Qt, in weston's logical pixels.
        output = (math.ceil(900 * factor), math.ceil(820 * factor))
        self.weston = wl.Weston("x11", output, output_scale)
        self.closers = [self.weston.close]
        try:
            self.screen = e2e.wait_until("weston's window", lambda: subprocess.run(
                ["xdotool", "search", "--class", "Weston Compositor"],
                capture_output=True, text=True).stdout.split())[0]
            # weston's x11 backend moves its pointer by the X pointer's
            # moves and stops it at the output's edges: once both are in the
            # top-left corner, they go together.
            self.park()
            env = {"QT_SCALE_FACTOR": str(factor)} if factor != 1 else {}
            self.editor = wl.WaylandEditor(program, None, self.weston, **env)
            self.closers.insert(0, self.editor.close)
            self.window()
        except BaseException:
            self.close()
            raise

    def close(self):
        for close in self.closers:
            close()
        self.closers = []

    def scene(self):
        return self.weston.scene()

    def windows(self):
        return wl.toplevels(self.scene())

    def window(self):
        """Waits for the main window; sets the client area's top-left corner
        and the menu bar's height. The client area begins where the window's
        opaque part does; Qt rounds that part's far edges inwards at a
        fractional factor, so its size is the view's without the frame,
        which is as wide at the bottom and the right as at the left."""
        def shown():
            if self.editor.process.poll() is not None:
                raise AssertionError("the program ended: " + self.editor.output())
            for title, view, opaque in self.windows():
                if title.endswith(TITLE) and opaque:
                    return view, opaque
            return None
        view, opaque = e2e.wait_until("the main window on weston", shown, timeout=30)
        s, r = self.output_scale, self.scale
        self.cx, self.cy = s * opaque[0], s * opaque[1]
        frame = opaque[0] - view[0]
        width, height = s * (view[2] - frame - opaque[0]), s * (view[3] - frame - opaque[1])
        if width != round(800 * r):
            raise AssertionError("a client area %d wide at ratio %s: %s" % (width, r, self.scene()))
        self.menu_logical = round(height / r) - 680
        # The drawing area's top-left corner, in device pixels.
        self.ox = self.cx + r * 2
        self.oy = self.cy + r * (28 + self.menu_logical)
        time.sleep(0.5)  # the first frame shown

    def title(self):
        titles = [t for t, _, _ in self.windows() if t.endswith(TITLE)]
        return titles[0] if titles else ""

    def park(self):
        e2e.run("xdotool", "mousemove", "--window", self.screen, "0", "0")

    def click_device(self, x, y, button="1"):
        e2e.run("xdotool", "mousemove", "--window", self.screen, str(x), str(y), "click", button)

    def device(self, x, y):
        """A device pixel inside Qt's logical client point (x, y)."""
        r = self.scale
        return (self.cx + int(math.floor(r * x + 0.5)),
                self.cy + int(math.floor(r * (y + self.menu_logical) + 0.5)))

    def area_device(self, x, y):
        """The device pixel whose top-left corner is nearest area point (x, y)."""
        return (int(math.floor(self.ox + self.scale * x)) + 1,
                int(math.floor(self.oy + self.scale * y)) + 1)

    def screen_rows(self):
        """The output's device pixels, the pointer parked in the corner
        (weston draws it into the output)."""
        self.park()
        time.sleep(0.3)
        with tempfile.NamedTemporaryFile(suffix=".xwd") as dump:
            e2e.run("xwd", "-silent", "-id", self.screen, "-out", dump.name)
            image = XwdImage.read(dump.name)
        return image.rgb_rows(0, 0, image.width, image.height)

    def file_command(self, item, path):
        """File menu item `item` (1 open, 2 save) chosen with the keyboard,
        `path` typed into its dialog and Return pressed, as the user does;
        waits until the title names the file."""
        before = len(self.windows())
        self.click_device(*self.device(20, -self.menu_logical / 2))
        time.sleep(0.5)
        e2e.run("xdotool", "key", *(["Down"] * (item + 1)), "Return")
        e2e.wait_until("the file dialog", lambda: len(self.windows()) > before)
        time.sleep(1)  # its keyboard focus
        e2e.run("xdotool", "type", "--delay", "10", path)
        for _ in range(3):
            e2e.run("xdotool", "key", "Return")
            try:
                e2e.wait_until("the dialog closed", lambda: len(self.windows()) == before,
                               timeout=3)
                break
            except AssertionError:
                pass  # the first Return may only close the name completion's list
        name = os.path.basename(path)
        e2e.wait_until("the file in the title", lambda: name in self.title())


def click_run(run, folder):
    """Opens the coded 796 x 650 picture, reads which pixel each device pixel
    of click_devices() shows, clicks them all with the pencil and saves.
    Returns the pixels shown under the clicks and the saved picture's rows."""
    coded = os.path.join(folder, "coded.bmp")
    write_coded_bmp(coded, 796, 650)
    run.file_command(1, coded)
    # The first move over the area lifts the tool lock.
    first = run.area_device(5, 5)
    e2e.run("xdotool", "mousemove", "--window", run.screen, str(first[0]), str(first[1]))
    def shown_under(rows):
        shown = []
        for dx, dy in click_devices(run):
            code = shown_code(rows, dx, dy) - 1
            shown.append((code % 796, code // 796) if 0 <= code < 796 * 650 else None)
        return shown

    # A loaded machine shows the opened picture later than the program has
    # read it: the screen is read again until it shows the picture under
    # every click, for 10 s at most.
    deadline = time.monotonic() + 10
    while True:
        time.sleep(0.3)
        shown = shown_under(run.screen_rows())
        if None not in shown or time.monotonic() > deadline:
            break
    run.click_device(*run.device(16, 13))  # the pencil, width 1, black
    time.sleep(0.3)
    for dx, dy in click_devices(run):
        run.click_device(dx, dy)
    time.sleep(0.5)
    saved = os.path.join(folder, "clicked.bmp")
    run.file_command(2, saved)
    e2e.wait_until("the saved file", lambda: os.path.exists(saved))
    _, _, picture = e2e.read_bmp24(saved)
    return shown, picture


def painted_under(shown, picture):
    """Of the pixels shown under the clicks, those the saved picture has
    black; and the saved picture's pixels that differ from the coded picture
    anywhere else."""
    black = b"\0\0\0"
    hit = [p for p in shown if p and picture[p[1]][3 * p[0]:3 * p[0] + 3] == black]
    clicked = set(shown)
    elsewhere = []
    for y in range(650):
        coded = bytearray(code_bytes(796, y))
        coded[0::3], coded[2::3] = coded[2::3], coded[0::3]  # to r, g, b
        for x in range(796):
            if (x, y) not in clicked and picture[y][3 * x:3 * x + 3] != coded[3 * x:3 * x + 3]:
                elsewhere.append((x, y))
    return hit, elsewhere


def missing_tools():
    """Why the test cannot run here, or None."""
    if not shutil.which("weston") or not shutil.which("weston-debug"):
        return "weston and weston-debug are not installed"
    found = subprocess.run(["weston", "--help"], capture_output=True, text=True)
    if "x11-backend.so" not in found.stdout + found.stderr:
        return "weston has no x11 backend"
    return None


setUpModule, tearDownModule = e2e.module_x_server(SCREEN)


class WaylandScaleTest(unittest.TestCase):
    def check(self, output_scale, factor):
        reason = missing_tools()
        if reason:
            self.skipTest(reason)
        try:
            run = WestonRun(GRAFEDIT, output_scale, factor)
        except AssertionError as error:
            if "weston ended" in str(error):
                self.skipTest("weston cannot start here: %s" % error)
            raise
        self.addCleanup(run.close)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        shown, picture = click_run(run, folder.name)
        what = "at output scale %s, Qt factor %s" % (output_scale, factor)
        self.assertNotIn(None, shown, "a clicked device pixel shows no pixel of the picture")
        self.assertEqual(len(set(shown)), len(shown))
        hit, elsewhere = painted_under(shown, picture)
        missed = [p for p in shown if p not in hit]
        self.assertEqual(missed, [], "clicks that missed the pixel shown under them " + what)
        self.assertEqual(elsewhere, [], "pixels painted beside the clicks " + what)

    def test_at_output_scale_2_a_click_paints_the_pixel_shown_under_it(self):
        self.check(2, 1)

    def test_at_qt_factor_1_25_a_click_paints_the_pixel_shown_under_it(self):
        self.check(1, 1.25)

    def test_at_qt_factor_1_75_a_click_paints_the_pixel_shown_under_it(self):
        self.check(1, 1.75)


def table(cases):
    for output_scale, factor in cases:
        run = WestonRun(GRAFEDIT, output_scale, factor)
        folder = tempfile.TemporaryDirectory()
        try:
            shown, picture = click_run(run, folder.name)
            hit, elsewhere = painted_under(shown, picture)
            print("output scale %s x Qt factor %-5s clicks %d of %d, %d pixels painted beside" % (
                output_scale, factor, len(hit), len(shown), len(elsewhere)), flush=True)
        finally:
            run.close()
            folder.cleanup()


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[3] == "--table":
        def case(text):
            s, f = text.split("x")
            return int(s), float(f) if "." in f else int(f)
        setUpModule()
        try:
            table([case(v) for v in sys.argv[4:]] or
                  [(1, 1), (1, 1.25), (1, 1.5), (1, 1.75), (2, 1)])
        finally:
            tearDownModule()
    else:
        unittest.main(argv=sys.argv[:1], verbosity=2)
