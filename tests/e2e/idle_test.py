"""Nothing wakes the program while nothing happens: the real program with its
window active, left without input, runs at most twice in 10 s, after start,
after New and a stroke, with an opened picture shown, and once a width has
been typed into the box and its caret has stopped blinking.

    python3 idle_test.py GRAFEDIT X11PROBE x11|wayland

x11: Xvfb with openbox, driven with xdotool. wayland: the program as a
native client of weston, on weston's x11 backend in an Xvfb of the test's
own, whose pointer and keyboard are weston's seat (the headless backend has
no seat, so no window of it is ever active); xdotool drives it there. How
often the program runs is read from the kernel: the third figure of
/proc/PID/task/TID/schedstat counts the times that thread was put on a
processor. Needs Xvfb, openbox, weston, xdotool and xwd.
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as e2e  # noqa: E402
import wayland_test as wl  # noqa: E402

GRAFEDIT, PROBE, PLATFORM = sys.argv[1:4] if __name__ == "__main__" else (None, None, None)

# The idle interval, and the most times the program's threads may run in it.
IDLE = 10.0
MOST = 2
# Before an interval starts, the program has finished what the last input
# caused: a whole QUIET without running, waited for SETTLE at most (less
# than the caret's blinking, which is no settling). Qt's painting helpers
# (threads of its own pool, which some large fills use, in the file dialog
# for one) end by themselves 30 s after their last fill, with one last run
# each; the wait for quiet starts once they have ended, HELPERS_END at most.
QUIET = 1.0
SETTLE = 5.0
QT_PAINTING_HELPER = "Thread (pooled)"
HELPERS_END = 40.0
# The width box's caret blinks for 10 s after the last key.
CARET_BLINKS = 10.0


def scheduled(pid):
    """For each thread of process `pid` by its id: its name, how often it has
    been put on a processor, and its processor time in nanoseconds."""
    counts = {}
    folder = "/proc/%d/task" % pid
    for task in os.listdir(folder):
        try:
            with open(os.path.join(folder, task, "comm")) as f:
                name = f.read().strip()
            with open(os.path.join(folder, task, "schedstat")) as f:
                on_cpu, _, slices = (int(v) for v in f.read().split())
        except (FileNotFoundError, ProcessLookupError):
            continue  # the thread ended meanwhile
        counts[int(task)] = (name, slices, on_cpu)
    return counts


def runs(pid, seconds):
    """How often the threads of `pid` ran in the next `seconds`, a thread that
    ended meanwhile counting once more; their processor time in ns; and the
    names of the threads that ran."""
    before = scheduled(pid)
    time.sleep(seconds)
    after = scheduled(pid)
    start = {tid: (slices, ns) for tid, (_, slices, ns) in before.items()}
    ran = {tid: (name, slices - start.get(tid, (0, 0))[0], ns - start.get(tid, (0, 0))[1])
           for tid, (name, slices, ns) in after.items()}
    ended = set(before) - set(after)
    times = sum(slices for _, slices, _ in ran.values()) + len(ended)
    names = sorted({name for name, slices, _ in ran.values() if slices} |
                   {before[tid][0] for tid in ended})
    return times, sum(ns for _, _, ns in ran.values()), names


def settle(pid):
    """Waits until `pid` has no painting helper, HELPERS_END at most, then
    until it has not run for QUIET, SETTLE at most."""
    e2e.wait_until("Qt's painting helpers to end", lambda: QT_PAINTING_HELPER not in [
        name for name, _, _ in scheduled(pid).values()], timeout=HELPERS_END)
    deadline = time.monotonic() + SETTLE
    while runs(pid, QUIET)[0] and time.monotonic() < deadline:
        pass


def assert_idle(test, editor, state):
    """Asserts that `editor` is idle in `state`: once settled, its threads
    run at most MOST times in IDLE."""
    pid = editor.process.pid
    settle(pid)
    times, on_cpu, names = runs(pid, IDLE)
    print("%s: %d runs, %.1f ms of processor time in %.0f s (%s)"
          % (state, times, on_cpu / 1e6, IDLE, ", ".join(names)), file=sys.stderr)
    test.assertLessEqual(times, MOST, "%s: the program's threads %s ran %d times in %.0f s"
                         % (state, ", ".join(names), times, IDLE))
    test.assertIsNone(editor.process.poll(), editor.output())


def asleep_in_every_state(test, editor):
    """Leaves `editor` idle after start, after New and a stroke, with an
    opened picture shown, and after a width typed into the box; asserts
    that each is idle."""
    e2e.wait_until("the window painted", lambda: e2e.has_maroon(editor.rows(e2e.LABEL)))
    assert_idle(test, editor, "after start")

    def black(x, y):
        return editor.rows((e2e.POLE[0] + x, e2e.POLE[1] + y, 1, 1)) == [e2e.BLACK]
    editor.new_picture()
    editor.click(*editor.client(16, 13))  # the pencil
    editor.drag([(100, 100), (200, 100), (200, 150)])
    e2e.wait_until("the stroke", lambda: black(200, 120))
    assert_idle(test, editor, "after New and strokes")

    # The picture saved, then opened again: shown from its file.
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    saved = os.path.join(folder.name, "stroke.bmp")
    editor.answer_file_dialog(2, saved)
    e2e.wait_until("the saved picture", lambda: os.path.exists(saved))
    editor.new_picture()
    editor.answer_file_dialog(1, saved)
    e2e.wait_until("the opened picture", lambda: black(200, 120))
    assert_idle(test, editor, "with the opened picture shown")

    # A width typed into the box's text (it shows in the next stroke): its
    # caret blinks for CARET_BLINKS after the last key, then shows steadily.
    editor.click(*editor.client(230, 13))
    e2e.run("xdotool", "key", "End", "BackSpace", "5")
    editor.drag([(300, 300), (400, 300)])
    e2e.wait_until("a stroke 5 wide", lambda: all(black(350, y) for y in (298, 299, 301, 302)))
    time.sleep(CARET_BLINKS)
    assert_idle(test, editor, "after typing in the width box")


class X11IdleTest(unittest.TestCase):
    def setUp(self):
        self.server = e2e.start_x_server()
        self.addCleanup(self.server.wait)
        self.addCleanup(self.server.terminate)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(self.wm.wait)
        self.addCleanup(self.wm.terminate)
        # openbox is managing the screen once it names the current desktop.
        e2e.wait_until("openbox", lambda: subprocess.run(
            ["xdotool", "get_desktop"], capture_output=True).returncode == 0)

    def test_asleep_in_every_state(self):
        editor = e2e.Editor(GRAFEDIT, PROBE)
        self.addCleanup(editor.close)

        def active():
            found = subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                   text=True)
            return found.returncode == 0 and found.stdout.strip() == editor.window
        e2e.wait_until("the window active", active)
        asleep_in_every_state(self, editor)


def x11_reference():
    """Under Xvfb: the toolbar's tools as shown, the menu bar's height, and
    the menu "Файл" opened, as (left, top, width, height) in the window."""
    server = e2e.start_x_server()
    editor = None
    try:
        editor = e2e.Editor(GRAFEDIT, PROBE)
        e2e.wait_until("the window painted", lambda: e2e.has_maroon(editor.rows(e2e.LABEL)))
        tools = editor.rows(wl.TOOLS)
        before = set(editor._windows())
        editor.click(20, editor.menu_bar // 2)
        popup = e2e.wait_until("the menu", lambda: editor.popups(before)).pop()
        left, top, width, height = editor.geometry(popup)
        wx, wy, _, _ = editor.geometry(editor.window)
        return tools, editor.menu_bar, (left - wx, top - wy, width, height)
    finally:
        if editor:
            editor.close()
        server.terminate()
        server.wait()


class WestonEditor(wl.WaylandEditor):
    """The program on weston's x11 backend, driven as e2e.Editor drives it
    under X11: window coordinates are those of weston's output, whose window
    `screen` xdotool points into; `origin` is the client area's top-left."""

    def __init__(self, program, probe, weston, screen, reference):
        super().__init__(program, probe, weston)
        self.window, (tools, self.menu_bar, self.menu) = screen, reference

        def shown():
            if self.process.poll() is not None:
                raise AssertionError("the program ended: " + self.output())
            return wl.find(self.screenshot().rgb_rows(0, 0, *wl.OUTPUT), tools)
        x, y = e2e.wait_until("the toolbar on weston", shown, timeout=30)
        self.origin = (x - wl.TOOLS[0], y - wl.TOOLS[1])

    def client(self, x, y):
        return self.origin[0] + x, self.origin[1] + y

    def click(self, x, y):
        """A click at (x, y) of the output; then the pointer goes to the
        output's corner, off the window."""
        super().click(x, y)
        e2e.run("xdotool", "mousemove", "--window", self.window, "0", "0")

    def rows(self, rect):
        left, top, width, height = rect
        return self.screenshot().rgb_rows(self.origin[0] + left, self.origin[1] + top,
                                          width, height)

    def choose(self, item, count):
        left, top, width, height = self.menu
        place = (left, top - self.menu_bar, width, height)  # client coordinates
        before = self.rows(place)
        self.click(*self.client(20, -self.menu_bar // 2))
        e2e.wait_until("the menu", lambda: self.rows(place) != before)
        self.click(*self.client(left + width // 2,
                                top - self.menu_bar + height * (2 * item + 1) // (2 * count)))

    def answer_file_dialog(self, item, path):
        def output():
            return self.screenshot().rgb_rows(0, 0, *wl.OUTPUT)
        before = output()
        self.choose(item, 4)
        # The dialog is shown once the output changes and then stays; weston
        # gives it the keyboard.
        shots = [before]
        e2e.wait_until("the file dialog", lambda: shots.append(output()) or
                       shots[-1] == shots[-2] != before)
        e2e.run("xdotool", "type", "--delay", "10", path)
        e2e.run("xdotool", "key", "Return")


class WaylandIdleTest(unittest.TestCase):
    def test_asleep_in_every_state(self):
        reference = x11_reference()
        server = e2e.start_x_server()
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        weston = wl.Weston("x11")
        self.addCleanup(weston.close)
        screen = e2e.wait_until("weston's window", lambda: subprocess.run(
            ["xdotool", "search", "--class", "Weston Compositor"],
            capture_output=True, text=True).stdout.split())[0]
        # weston's x11 backend moves its pointer by the X pointer's moves, and
        # stops it at the output's edges: once both are in the top-left
        # corner, they go together. There the pointer hides nothing of the
        # window either.
        e2e.run("xdotool", "mousemove", "--window", screen, "0", "0")
        editor = WestonEditor(GRAFEDIT, PROBE, weston, screen, reference)
        self.addCleanup(editor.close)
        asleep_in_every_state(self, editor)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2,
                  defaultTest={"x11": "X11IdleTest", "wayland": "WaylandIdleTest"}[PLATFORM])
