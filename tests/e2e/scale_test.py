"""The real program under Xvfb with the screen scaled (QT_SCALE_FACTOR 1.25
and 2), driven with xdotool on device pixels and read back from the screen
and from the files it saves.

    python3 scale_test.py GRAFEDIT X11PROBE
    python3 scale_test.py GRAFEDIT X11PROBE --table [SCALE...]

The second form prints, for each scale (by default 1, 1.25, 1.5, 1.75, 2 and
3), how many of 176 single clicks paint the pixel shown under the clicked
device pixel, how many device pixels a full repaint changes after strokes,
a rectangle and an ellipse, and the share of device pixels that show a
picture pixel lying under them for a 1592 x 1300 and a 3184 x 2600 picture.
"""
import math
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import Editor, module_x_server, read_bmp24, run, wait_until  # noqa: E402

GRAFEDIT, PROBE = (sys.argv[1], sys.argv[2]) if __name__ == "__main__" else (None, None)

# Room for the window at scale 3 (2400 x 2200 device pixels or so).
SCREEN = "2560x2400x24"


def code_bytes(width, y):
    """Row y of the coded picture, as BMP bytes (blue, green, red): pixel
    (x, y) has the colour x + y * width + 1, so that no pixel is black and the
    screen names the pixel it shows."""
    base = y * width + 1
    return b"".join((base + x).to_bytes(3, "little") for x in range(width))


def write_coded_bmp(path, width, height):
    stride = (3 * width + 3) // 4 * 4
    pad = b"\0" * (stride - 3 * width)
    import struct
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IIIIiiHHIIiiII", 54 + stride * height, 0, 54, 40, width,
                                    height, 1, 24, 0, stride * height, 100, 100, 0, 0))
        for y in range(height - 1, -1, -1):  # bottom row first
            f.write(code_bytes(width, y) + pad)


class ScaledEditor(Editor):
    """The program at display scale `scale`: its window and every position
    here are in device pixels, the layout's own in logical ones."""

    def __init__(self, scale):
        self.scale = scale
        super().__init__(GRAFEDIT, PROBE, QT_SCALE_FACTOR=str(scale))
        _, _, _, height = self.geometry(self.window)
        # The menu bar, in logical and in device pixels.
        self.menu_logical = round(height / scale) - 680
        self.menu_bar = height - round(680 * scale)
        # The drawing area's top-left corner, in device pixels of the window.
        self.ox = scale * 2
        self.oy = scale * (28 + self.menu_logical)

    def _main_window(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended at start-up")
        for window in self._windows():
            found = subprocess_run([self.probe, "geometry", window])
            if found and int(found.split()[2]) == round(800 * self.scale):
                return window
        return None

    def device(self, x, y):
        """A device pixel inside logical client point (x, y)."""
        return (int(math.floor(self.scale * x + 0.5)),
                int(math.floor(self.scale * (y + self.menu_logical) + 0.5)))

    def click_device(self, x, y, button="1"):
        run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", button)

    def drag_device(self, points):
        run("xdotool", "mousemove", "--window", self.window, str(points[0][0]), str(points[0][1]))
        run("xdotool", "mousedown", "1")
        for x, y in points[1:]:
            run("xdotool", "mousemove", "--window", self.window, str(x), str(y))
        run("xdotool", "mouseup", "1")

    def tool(self, x):
        """Clicks the toolbar button at logical client x."""
        self.click_device(*self.device(x, 13))

    def area_device(self, x, y):
        """The device pixel whose top-left corner is nearest area point (x, y)."""
        return (int(math.floor(self.ox + self.scale * x)) + 1,
                int(math.floor(self.oy + self.scale * y)) + 1)

    def inside(self, dx, dy):
        """Whether device pixel (dx, dy)'s centre lies strictly inside the
        area: those show the picture and nothing else."""
        s = self.scale
        return (self.ox < dx + 0.5 < self.ox + s * 796) and (self.oy < dy + 0.5 < self.oy + s * 650)

    def screen(self):
        """The window's device pixels: rows of bytes r, g, b."""
        image = self.screenshot()
        return image.rgb_rows(0, 0, image.width, image.height)

    def open_file(self, path):
        self.answer_file_dialog(1, path)
        name = os.path.basename(path)
        wait_until("the opened picture", lambda: name in self.title())

    def save_file(self, path):
        self.answer_file_dialog(2, path)
        wait_until("the saved picture", lambda: os.path.exists(path) and
                   os.path.basename(path) in self.title())


def subprocess_run(args):
    import subprocess
    found = subprocess.run(args, capture_output=True, text=True)
    return found.stdout if found.returncode == 0 else None


def shown_code(rows, dx, dy):
    r, g, b = rows[dy][3 * dx:3 * dx + 3]
    return (r << 16) | (g << 8) | b


def click_devices(editor):
    """176 device pixels, one in or beside each of 176 area pixels 48 and 56
    apart, at every offset within the pixels' device squares."""
    reach = int(math.ceil(editor.scale)) + 1
    devices = []
    for j in range(11):
        for i in range(16):
            x, y = editor.area_device(20 + 48 * i, 20 + 56 * j)
            devices.append((x - 1 + (i + j) % reach, y - 1 + (i + 2 * j) % reach))
    return devices


def click_run(editor, folder):
    """Opens the coded 796 x 650 picture, reads which pixel each device pixel
    of click_devices() shows, clicks them all with the pencil and saves.
    Returns the device pixels, the pixels they showed, the screen after the
    clicks, and the saved picture's rows."""
    coded = os.path.join(folder, "coded.bmp")
    write_coded_bmp(coded, 796, 650)
    editor.open_file(coded)
    devices = click_devices(editor)
    first = editor.area_device(5, 5)
    # The first move over the area lifts the tool lock.
    run("xdotool", "mousemove", "--window", editor.window, str(first[0]), str(first[1]))
    def shown_under(rows):
        shown = []
        for dx, dy in devices:
            code = shown_code(rows, dx, dy) - 1
            shown.append((code % 796, code // 796) if 0 <= code < 796 * 650 else None)
        return shown

    shown = shown_under(settled_screen(editor, lambda rows: None not in shown_under(rows)))
    editor.tool(16)  # the pencil, width 1, black
    time.sleep(0.2)
    for dx, dy in devices:
        editor.click_device(dx, dy)
    saved = os.path.join(folder, "clicked.bmp")
    editor.save_file(saved)
    _, _, picture = read_bmp24(saved)
    screen = settled_screen(editor, lambda rows: all(shown_code(rows, *d) == 0 for d in devices))
    return devices, shown, screen, picture


def settled_screen(editor, shows, timeout=10):
    """The window's device pixels once `shows` holds for them, or as they are
    after `timeout` seconds: a loaded machine paints an opened picture or a
    click later than the program has taken it."""
    deadline = time.monotonic() + timeout
    while True:
        rows = editor.screen()
        if shows(rows) or time.monotonic() > deadline:
            return rows
        time.sleep(0.1)


def strokes_then_repaint(editor, folder):
    """After click_run: pencil strokes, a rectangle and an ellipse; how many
    of the area's device pixels a full repaint (the picture saved and opened
    again) then changes."""
    d = editor.area_device
    editor.drag_device([d(30, 400), d(90, 430), d(200, 401), d(260, 600)])
    editor.tool(143)  # the rectangle
    editor.drag_device([d(301, 401), d(340, 450), d(377, 517)])
    editor.tool(175)  # the ellipse
    editor.drag_device([d(501, 403), d(560, 470), d(647, 571)])
    time.sleep(0.5)
    before = editor.screen()
    again = os.path.join(folder, "strokes.bmp")
    editor.save_file(again)
    editor.open_file(again)
    time.sleep(0.5)
    after = editor.screen()
    # The area's device pixels, those its edges cut included (the width box
    # beside it may blink its caret).
    s = editor.scale
    left, top = int(editor.ox), int(editor.oy)
    right, bottom = math.ceil(editor.ox + s * 796), math.ceil(editor.oy + s * 650)
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if after[y][3 * x:3 * x + 3] != before[y][3 * x:3 * x + 3])


def right_share(editor, folder, width, height):
    """The share of the area's device pixels that show a pixel of the coded
    width x height picture lying under them."""
    path = os.path.join(folder, "coded-%dx%d.bmp" % (width, height))
    write_coded_bmp(path, width, height)
    editor.open_file(path)
    time.sleep(0.5)
    rows = editor.screen()
    s = editor.scale
    fx, fy = width / (s * 796), height / (s * 650)
    right = total = 0
    for dy in range(len(rows)):
        t, b = (dy - editor.oy) * fy, (dy + 1 - editor.oy) * fy
        row = rows[dy]
        for dx in range(len(row) // 3):
            if not editor.inside(dx, dy):
                continue
            total += 1
            code = ((row[3 * dx] << 16) | (row[3 * dx + 1] << 8) | row[3 * dx + 2]) - 1
            x, y = code % width, code // width
            l, r = (dx - editor.ox) * fx, (dx + 1 - editor.ox) * fx
            if 0 <= code < width * height and math.floor(l) <= x < r and math.floor(t) <= y < b:
                right += 1
    return right, total


setUpModule, tearDownModule = module_x_server(SCREEN)


class ScaleTest(unittest.TestCase):
    def check_scale(self, scale):
        editor = ScaledEditor(scale)
        self.addCleanup(editor.close)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        devices, shown, screen, picture = click_run(editor, folder.name)
        self.assertNotIn(None, shown, "a clicked device pixel shows no pixel of the picture")
        # The saved picture: black exactly at the pixels that were shown
        # under the clicks, the coded picture everywhere else.
        painted = set(shown)
        self.assertEqual(len(painted), len(devices))
        wrong = []
        for y in range(650):
            coded = bytearray(code_bytes(796, y))
            coded[0::3], coded[2::3] = coded[2::3], coded[0::3]  # to r, g, b
            for x in range(796):
                want = b"\0\0\0" if (x, y) in painted else bytes(coded[3 * x:3 * x + 3])
                if picture[y][3 * x:3 * x + 3] != want:
                    wrong.append((x, y))
        self.assertEqual(wrong, [], "saved pixels differ at scale %s" % scale)
        # The screen: black at every clicked device pixel.
        grey = [(d, p) for d, p in zip(devices, shown) if shown_code(screen, *d) != 0]
        self.assertEqual(grey, [], "clicked device pixels not black at scale %s" % scale)
        # Strokes, then a full repaint: nothing on the screen changes.
        self.assertEqual(strokes_then_repaint(editor, folder.name), 0)
        run(PROBE, "close", editor.window)
        self.assertEqual(editor.wait_exit(), 0, editor.output())

    def test_at_scale_1_25_a_click_paints_the_pixel_shown_under_it(self):
        self.check_scale(1.25)

    def test_at_scale_2_a_click_paints_the_pixel_shown_under_it(self):
        self.check_scale(2)


def table(scales):
    """Measures the figures of the module's description at each scale."""
    for scale in scales:
        editor = ScaledEditor(scale)
        folder = tempfile.TemporaryDirectory()
        try:
            devices, shown, screen, _ = click_run(editor, folder.name)
            good = sum(1 for d in devices if shown_code(screen, *d) == 0)
            stale = strokes_then_repaint(editor, folder.name)
            shares = []
            for w, h in ((1592, 1300), (3184, 2600)):
                right, total = right_share(editor, folder.name, w, h)
                shares.append("%.1f %% (%d of %d)" % (100.0 * right / total, right, total))
            print("scale %-5s clicks %d of %d, stale %d, 1592x1300 %s, 3184x2600 %s" % (
                scale, good, len(devices), stale, shares[0], shares[1]), flush=True)
        finally:
            editor.close()
            folder.cleanup()


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[3] == "--table":
        setUpModule()
        try:
            table([float(v) if "." in v else int(v) for v in sys.argv[4:]] or
                  [1, 1.25, 1.5, 1.75, 2, 3])
        finally:
            tearDownModule()
    else:
        unittest.main(argv=sys.argv[:1])
