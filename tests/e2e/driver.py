"""The driver of the end-to-end tests: the real program under an X server,
driven with real X input (xdotool) and read from the screen (xwd) and with
x11probe, the helper binary each test is given.

Every test names the program and the probe itself: `Editor(program, probe)`
starts one run, `start_x_server()` its own Xvfb, which picks a free display
number itself (-displayfd), so that it never meets another X server started
at the same moment. Needs Xvfb, xdotool and xwd.
"""
import os
import select
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwdimage import XwdImage  # noqa: E402

TIMEOUT = 10.0

# Control rectangles (left, top, width, height) in the client area below
# the menu bar.
LOCKABLE = {
    "btn_pen": (1, 2, 31, 22), "btn_ved": (32, 2, 32, 22), "btn_last": (64, 2, 32, 22),
    "btn_line": (96, 2, 32, 22), "btn_rec": (128, 2, 31, 22), "btn_elipse": (159, 2, 33, 22),
    "btn_color": (277, 2, 67, 22), "btn_zal": (344, 2, 80, 22),
}
POLE = (2, 28, 796, 650)
LABEL = (424, 2, 318, 23)
WHITE, BLACK = b"\xff\xff\xff", b"\x00\x00\x00"


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def wait_until(what, condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def start_x_server(screen="1280x1024x24"):
    """Starts Xvfb on a display number of its own choosing, with a screen of
    `screen` (width x height x depth); sets DISPLAY."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        # Without -noreset the server resets whenever its last client goes,
        # and a program starting at that moment cannot connect.
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb", buffering=0) as reply:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([reply], [], [], TIMEOUT)
            chunk = reply.read(1) if ready else b""
            if not chunk:
                server.kill()
                raise RuntimeError("Xvfb did not start")
            number += chunk
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server


def module_x_server(screen="1280x1024x24"):
    """setUpModule and tearDownModule for a test module whose tests share one
    Xvfb, with a screen of `screen`."""
    servers = []

    def set_up():
        servers.append(start_x_server(screen))

    def tear_down():
        server = servers.pop()
        server.terminate()
        server.wait()
    return set_up, tear_down


def geometry(probe, window):
    """(left, top, width, height) of `window`, as x11probe `probe` gives it."""
    return tuple(int(v) for v in run(probe, "geometry", window).split())


def read_bmp24(path):
    """The rows (top first, RGB bytes) of a 24-bit uncompressed BMP, and its
    header fields."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise AssertionError("%s is no BMP" % path)
    (size, _, offset, header, width, height, planes, bits, compression,
     image_size) = struct.unpack("<IIIIiiHHII", data[2:38])
    if (size, header, planes, bits, compression) != (len(data), 40, 1, 24, 0):
        raise AssertionError("unexpected BMP header %r" % (data[:54],))
    stride = (3 * width + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        start = offset + (height - 1 - y if height > 0 else y) * stride
        bgr = data[start:start + 3 * width]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, abs(height), rows


class Editor:
    """One run of `program` and its main window, with a home folder of its
    own, read with the x11probe `probe`."""

    def __init__(self, program, probe, preexec=None, **env_vars):
        self.program, self.probe = program, probe
        self.log = tempfile.TemporaryFile()
        self.home = tempfile.TemporaryDirectory()
        self.temp = tempfile.TemporaryDirectory()
        env = dict(os.environ, HOME=self.home.name, TMPDIR=self.temp.name, **env_vars)
        env.pop("XDG_CONFIG_HOME", None)
        self.process = subprocess.Popen([program], stdout=self.log,
                                        stderr=subprocess.STDOUT, env=env, preexec_fn=preexec)
        try:
            # Start-up may take a while on a busy machine.
            self.window = wait_until("the main window", self._main_window, timeout=30)
        except AssertionError as error:
            raise AssertionError("%s (program %s, windows %s, output: %s)" % (
                error, "running" if self.process.poll() is None else
                "ended with %s" % self.process.returncode, self._windows(), self.output()))
        self.menu_bar = self.geometry(self.window)[3] - 680

    def geometry(self, window):
        return geometry(self.probe, window)

    def _windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid)], capture_output=True, text=True)
        return found.stdout.split()

    def _main_window(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended at start-up")
        for window in self._windows():
            found = subprocess.run([self.probe, "geometry", window], capture_output=True,
                                   text=True)
            if found.returncode == 0 and found.stdout.split()[2] == "800":
                return window
        return None

    def client(self, x, y):
        """Window coordinates of a point of the client area."""
        return x, y + self.menu_bar

    def click(self, x, y):
        run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def drag(self, points):
        """A left drag through `points` (client coordinates of the area)."""
        def move(p):
            x, y = self.client(POLE[0] + p[0], POLE[1] + p[1])
            run("xdotool", "mousemove", "--window", self.window, str(x), str(y))
        move(points[0])
        run("xdotool", "mousedown", "1")
        for p in points[1:]:
            move(p)
        run("xdotool", "mouseup", "1")

    def popups(self, before):
        """Windows of the program shown since `before` was taken."""
        return set(self._windows()) - before

    def choose(self, item, count):
        """Chooses item `item` (0-based) of the `count` items of menu "Файл"."""
        x, y = 20, self.menu_bar // 2
        before = set(self._windows())
        self.click(x, y)
        popup = wait_until("the menu", lambda: self.popups(before)).pop()
        left, top, width, height = self.geometry(popup)
        wx, wy, _, _ = self.geometry(self.window)
        self.click(left - wx + width // 2, top - wy + height * (2 * item + 1) // (2 * count))

    def title(self):
        return run(self.probe, "title", self.window).strip()

    def new_picture(self):
        """Файл > создать, then waits until the drawing area shows it white."""
        self.choose(0, 4)
        white = [WHITE * POLE[2]] * POLE[3]
        wait_until("a white drawing area", lambda: self.rows(POLE) == white)

    def _windows_shown(self, before, title=None):
        """The program's windows shown since `before` that are no popups,
        with the title `title` if one is given. A menu or the name
        completion's list is a popup of its own, titled with the program's
        name like an error box; it may still be closing when the next
        window shows (the completion list outlives its file dialog by a few
        milliseconds), and must not be taken for that window."""
        def is_window(window):
            found = subprocess.run([self.probe, "kind", window], capture_output=True, text=True)
            return found.returncode == 0 and found.stdout.strip() == "window"

        def titled(window):
            found = subprocess.run([self.probe, "title", window], capture_output=True, text=True)
            return found.returncode == 0 and found.stdout.strip() == title
        return [window for window in self.popups(before)
                if is_window(window) and (title is None or titled(window))]

    def dialog(self, before, what):
        """The one new window of the program since `before`, once shown."""
        def shown():
            new = self._windows_shown(before)
            return new[0] if len(new) == 1 else None
        return wait_until(what, shown)

    def error_box(self, before, what):
        """The error box shown since `before`: the one new window titled with
        the program's name. The file dialog may still be closing beside it,
        and must not be taken for the box."""
        name = os.path.splitext(os.path.basename(self.program))[0]

        def shown():
            boxes = self._windows_shown(before, name)
            return boxes[0] if len(boxes) == 1 else None
        return wait_until(what, shown)

    def file_dialog(self, before):
        """The file dialog shown since `before`, once it has the keyboard:
        keys typed before it is given the focus go to the main window, which
        the dialog blocks, and are lost."""
        dialog = self.dialog(before, "the file dialog")

        def focused():
            found = subprocess.run(["xdotool", "getwindowfocus", "-f"], capture_output=True,
                                   text=True)
            return found.returncode == 0 and found.stdout.strip() == dialog
        wait_until("the file dialog's focus", focused)
        return dialog

    def answer_file_dialog(self, item, path):
        """Chooses Файл item `item`, types `path` into its file dialog and
        presses Return, as the user does."""
        before = set(self._windows())
        self.choose(item, 4)
        dialog = self.file_dialog(before)
        run("xdotool", "type", "--delay", "10", path)
        self.press_until_closed(dialog, "Return")

    def press_until_closed(self, dialog, key):
        """Presses `key` in a file dialog until the dialog closes: the first
        press may only close the name completion's list."""
        run("xdotool", "key", key)
        try:
            wait_until("the dialog closed", lambda: dialog not in self._windows(), timeout=2)
        except AssertionError:
            run("xdotool", "key", key)
            wait_until("the dialog closed", lambda: dialog not in self._windows())

    def answer_refused(self, item, path, what):
        """answer_file_dialog for a path that the program refuses: waits for
        the error box (`what`), answers it with OK (Return) and checks that
        the program goes on."""
        before = set(self._windows())
        self.answer_file_dialog(item, path)
        try:
            box = self.error_box(before, what)
        except AssertionError:
            if self.process.poll() is not None:
                raise AssertionError("the program ended: " + self.output())
            raise
        run("xdotool", "key", "Return")
        wait_until("the error box closed", lambda: box not in self._windows())
        if self.process.poll() is not None:
            raise AssertionError("OK ended the program")

    def screenshot(self):
        with tempfile.NamedTemporaryFile(suffix=".xwd") as dump:
            run("xwd", "-silent", "-id", self.window, "-out", dump.name)
            return XwdImage.read(dump.name)

    def rows(self, rect):
        left, top, width, height = rect
        return self.screenshot().rgb_rows(left, top + self.menu_bar, width, height)

    def wait_exit(self):
        try:
            return self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the program did not end")

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        self.home.cleanup()
        self.temp.cleanup()


def has_maroon(rows):
    """Whether any pixel is of the label's dark red."""
    return any(row[i] > 100 and row[i + 1] < 40 and row[i + 2] < 40 for row in rows
               for i in range(0, len(row), 3))
