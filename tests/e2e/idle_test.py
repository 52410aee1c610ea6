"""Nothing wakes the program while nothing happens: the real program with its
window active under a window manager, left without input, is scheduled at
most twice in 10 s, after start, after New and strokes, with an opened
picture shown, and once its width box has been typed in and its caret has
stopped blinking.

    python3 idle_test.py GRAFEDIT X11PROBE x11|wayland

x11: Xvfb with openbox, driven with xdotool. wayland: the program as a
native client of weston, whose x11 backend shows its output in an Xvfb of the
test's own; xdotool's pointer and keys there are weston's seat, so the window
is active (weston's headless backend has no seat, and no window of it is
ever active). How often the program runs is read from the kernel: the third
figure of /proc/PID/task/TID/schedstat counts the times each thread was put
on a processor. Needs Xvfb, openbox, weston, xdotool and xwd.
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as e2e  # noqa: E402

if __name__ == "__main__":
    e2e.GRAFEDIT, e2e.PROBE, PLATFORM = sys.argv[1], sys.argv[2], sys.argv[3]

# The idle interval, and the most times the program's threads may run in it.
IDLE = 10.0
MOST = 2
# Before an interval starts, the program has finished what the last input
# caused: a whole QUIET without running, waited for SETTLE at most.
QUIET = 1.0
SETTLE = 20.0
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
    ran = {tid: (name, slices - before.get(tid, ("", 0, 0))[1], ns - before.get(tid, ("", 0, 0))[2])
           for tid, (name, slices, ns) in after.items()}
    ended = set(before) - set(after)
    times = sum(slices for _, slices, _ in ran.values()) + len(ended)
    names = sorted({name for name, slices, _ in ran.values() if slices} |
                   {before[tid][0] for tid in ended})
    return times, sum(ns for _, _, ns in ran.values()), names


def settle(pid):
    """Waits until `pid` has not run for QUIET, SETTLE at most."""
    deadline = time.monotonic() + SETTLE
    while runs(pid, QUIET)[0] and time.monotonic() < deadline:
        pass


class Idle:
    """The states of the program to leave it idle in, on one platform. Each
    step returns once the program shows what it was asked for."""

    def __init__(self, test, editor):
        self.test, self.editor = test, editor

    def measure(self, state):
        """Asserts that `state` is idle: settled, then at most MOST runs in IDLE."""
        pid = self.editor.process.pid
        settle(pid)
        times, on_cpu, names = runs(pid, IDLE)
        print("%s: %d runs, %.1f ms of processor time in %.0f s (%s)"
              % (state, times, on_cpu / 1e6, IDLE, ", ".join(names)), file=sys.stderr)
        self.test.assertLessEqual(times, MOST, "%s: the program's threads %s ran %d times in %.0f s"
                                  % (state, ", ".join(names), times, IDLE))
        self.test.assertIsNone(self.editor.process.poll(), self.editor.output())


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

    def active(self, window):
        found = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
        return found.returncode == 0 and found.stdout.strip() == window

    def test_asleep_in_every_state(self):
        editor = e2e.Editor()
        self.addCleanup(editor.close)
        idle = Idle(self, editor)
        e2e.wait_until("the window active", lambda: self.active(editor.window))
        e2e.wait_until("the window painted", lambda: e2e.has_maroon(editor.rows(e2e.LABEL)))
        idle.measure("after start")

        # New, then a pencil stroke.
        editor.new_picture()
        editor.click(*editor.client(16, 13))
        editor.drag([(100, 100), (200, 100), (200, 150)])
        e2e.wait_until("the stroke", lambda: editor.rows((e2e.POLE[0] + 200, e2e.POLE[1] + 120,
                                                          1, 1)) == [e2e.BLACK])
        idle.measure("after New and strokes")

        # The picture saved, then opened again: shown from its file.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        saved = os.path.join(folder.name, "stroke.bmp")
        editor.answer_file_dialog(2, saved)
        e2e.wait_until("the save", lambda: editor.title() == saved + " - Графический редактор")
        editor.new_picture()
        editor.answer_file_dialog(1, saved)
        e2e.wait_until("the opened picture", lambda: editor.rows(
            (e2e.POLE[0] + 200, e2e.POLE[1] + 120, 1, 1)) == [e2e.BLACK])
        idle.measure("with the opened picture shown")

        # A width typed into the box: its caret blinks for CARET_BLINKS, then
        # shows steadily.
        editor.click(*editor.client(230, 13))
        e2e.run("xdotool", "key", "BackSpace", "5")
        time.sleep(CARET_BLINKS)
        idle.measure("after typing in the width box")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
