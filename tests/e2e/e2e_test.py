"""The real program under an X server, driven with real X input (xdotool)
through the driver (driver.py).

    python3 e2e_test.py GRAFEDIT X11PROBE

Needs Xvfb, xdotool and xwd.
"""
import os
import resource
import select
import signal
import struct
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver  # noqa: E402
from driver import (  # noqa: E402
    BLACK, LABEL, LOCKABLE, POLE, TIMEOUT, WHITE, has_maroon, read_bmp24, run, wait_until)
from xwdimage import write_png  # noqa: E402

GRAFEDIT, PROBE = (sys.argv[1], sys.argv[2]) if __name__ == "__main__" else (None, None)


def colourfulness(rows):
    """The largest spread between the channels of any pixel."""
    return max(max(row[i:i + 3]) - min(row[i:i + 3]) for row in rows
               for i in range(0, len(row), 3))


def inset(rect, by=3):
    left, top, width, height = rect
    return left + by, top + by, width - 2 * by, height - 2 * by


setUpModule, tearDownModule = driver.module_x_server()


class EndToEndTest(unittest.TestCase):
    def setUp(self):
        self.editor = driver.Editor(GRAFEDIT, PROBE)

    def tearDown(self):
        self.editor.close()

    def assert_buttons(self, enabled):
        # Disabled buttons show their glyphs greyed; every glyph has colour.
        for name, rect in LOCKABLE.items():
            colour = colourfulness(self.editor.rows(inset(rect)))
            if enabled:
                self.assertGreater(colour, 80, name + " looks disabled")
            else:
                self.assertLess(colour, 30, name + " looks enabled")

    def test_starts_locked_and_the_close_box_ends_it(self):
        editor = self.editor
        self.assertEqual(run(PROBE, "title", editor.window).strip(), "Графический редактор")
        _, _, width, height = driver.geometry(PROBE, editor.window)
        self.assertEqual(width, 800)
        self.assertTrue(15 <= editor.menu_bar <= 40, "menu bar %d high" % editor.menu_bar)
        wait_until("the window painted", lambda: has_maroon(editor.rows(LABEL)))
        self.assert_buttons(enabled=False)
        run(PROBE, "close", editor.window)
        self.assertEqual(editor.wait_exit(), 0, editor.output())

    def test_new_unlocks_the_tools_that_then_draw_and_exit_ends_it(self):
        editor = self.editor
        editor.new_picture()
        self.assertEqual(run(PROBE, "title", editor.window).strip(),
                         "Новый файл - Графический редактор")
        self.assert_buttons(enabled=True)
        self.assertFalse(has_maroon(editor.rows(LABEL)), "the hint is still shown")

        # The pencil, width 1, black: a horizontal drag leaves its row from
        # the press point up to (not including) the last point.
        editor.click(*editor.client(16, 13))
        editor.drag([(100, 100)] + [(x, 100) for x in range(120, 301, 20)])
        # The rectangle tool: the last box, outline and fill black.
        editor.click(*editor.client(143, 13))
        editor.drag([(400, 300), (420, 310), (450, 340), (480, 360), (500, 380)])

        expected = [bytearray(WHITE * POLE[2]) for _ in range(POLE[3])]
        expected[100][100 * 3:300 * 3] = BLACK * 200
        for y in range(300, 380):
            expected[y][400 * 3:500 * 3] = BLACK * 100
        expected = [bytes(row) for row in expected]
        try:
            wait_until("the drawing", lambda: editor.rows(POLE) == expected)
        except AssertionError:
            shown = editor.rows(POLE)
            wrong = [(x, y) for y in range(POLE[3]) for x in range(POLE[2])
                     if shown[y][3 * x:3 * x + 3] != expected[y][3 * x:3 * x + 3]]
            self.fail("%d pixels differ, first %s" % (len(wrong), wrong[:10]))

        editor.choose(3, 4)  # Файл > выход
        self.assertEqual(editor.wait_exit(), 0, editor.output())

    def test_right_click_draws_and_opens_the_menu_on_release(self):
        editor = self.editor
        editor.choose(0, 4)  # Файл > создать
        editor.click(*editor.client(16, 13))  # the pencil
        x, y = editor.client(POLE[0] + 300, POLE[1] + 200)
        run("xdotool", "mousemove", "--window", editor.window, str(x), str(y))
        before = set(editor._windows())
        run("xdotool", "mousedown", "3")
        # Qt on X11 opens context menus on the press; this one waits for the
        # release. A short look is enough to catch a menu opened too early.
        time.sleep(0.3)
        self.assertEqual(editor.popups(before), set(), "the menu opened on the press")
        run("xdotool", "mouseup", "3")
        popup = wait_until("the context menu", lambda: editor.popups(before)).pop()
        left, top, _, _ = driver.geometry(PROBE, popup)
        wx, wy, _, _ = driver.geometry(PROBE, editor.window)
        self.assertEqual((left, top), (wx + x, wy + y))
        run("xdotool", "key", "Escape")
        wait_until("the menu closed", lambda: not editor.popups(before))
        # The right click drew the pencil's dot (the menu covered it).
        dot = [WHITE * 3, WHITE + BLACK + WHITE, WHITE * 3]
        wait_until("the dot", lambda: editor.rows((POLE[0] + 299, POLE[1] + 199, 3, 3)) == dot)
        run(PROBE, "close", editor.window)
        self.assertEqual(editor.wait_exit(), 0, editor.output())

    def test_a_whole_session_saves_reopens_and_refuses_files(self):
        editor = self.editor
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        saved = os.path.join(folder.name, "session.bmp")
        png = os.path.join(folder.name, "photo.png")
        write_png(png, [b"\x00\xff\x00" * 8] * 8, 8)

        editor.new_picture()
        # The pencil, the line and the rectangle, each black and width 1.
        editor.click(*editor.client(16, 13))
        editor.drag([(100, 100)] + [(x, 100) for x in range(120, 301, 20)])
        editor.click(*editor.client(112, 13))
        editor.drag([(600, 100), (600, 130), (610, 170), (600, 200)])
        editor.click(*editor.client(143, 13))
        editor.drag([(400, 300), (420, 310), (450, 340), (480, 360), (500, 380)])
        expected = [bytearray(WHITE * POLE[2]) for _ in range(POLE[3])]
        expected[100][100 * 3:300 * 3] = BLACK * 200
        for y in range(100, 200):
            expected[y][600 * 3:601 * 3] = BLACK
        for y in range(300, 380):
            expected[y][400 * 3:500 * 3] = BLACK * 100
        expected = [bytes(row) for row in expected]
        wait_until("the drawing", lambda: editor.rows(POLE) == expected)

        # Save, by typing the path; the file holds the picture.
        editor.answer_file_dialog(2, saved)
        wait_until("the saved file's title",
                   lambda: editor.title() == saved + " - Графический редактор")
        width, height, rows = read_bmp24(saved)
        self.assertEqual((width, height), (POLE[2], POLE[3]))
        wrong = [(x, y) for y in range(height) for x in range(width)
                 if rows[y][3 * x:3 * x + 3] != expected[y][3 * x:3 * x + 3]]
        self.assertEqual(wrong[:10], [], "%d pixels of the file differ" % len(wrong))

        # New whitens the area; Open of the saved file shows the drawing again.
        editor.new_picture()
        editor.answer_file_dialog(1, saved)
        wait_until("the opened picture", lambda: editor.rows(POLE) == expected)
        self.assertEqual(editor.title(), saved + " - Графический редактор")

        # Open of a PNG: the error box, answered with OK; the area is blank
        # afterwards and the title stays.
        before = set(editor._windows())
        editor.answer_file_dialog(1, png)
        box = editor.error_box(before, "the error box")
        self.assertEqual(run(PROBE, "title", box).strip(),
                         os.path.splitext(os.path.basename(GRAFEDIT))[0])
        run("xdotool", "key", "Return")
        wait_until("the error box closed", lambda: box not in editor._windows())
        self.assertIsNone(editor.process.poll(), "OK ended the program")
        wait_until("a blank area", lambda: len({row[i:i + 3] for row in editor.rows(POLE)
                                                for i in range(0, len(row), 3)}) == 1)
        self.assertEqual(editor.title(), saved + " - Графический редактор")

        # A second error, answered with Cancel, ends the program with 0.
        before = set(editor._windows())
        editor.answer_file_dialog(1, os.path.join(folder.name, "missing.bmp"))
        box = editor.error_box(before, "the second error box")
        run("xdotool", "key", "Tab", "space")
        self.assertEqual(editor.wait_exit(), 0, editor.output())

        # Qt's dialogs kept nothing in the user's configuration or in the
        # temporary folder.
        kept = [os.path.join(root, name) for root, _, names in os.walk(editor.home.name)
                for name in names if "QtProject" in name or "Trolltech" in name]
        self.assertEqual(kept, [])
        self.assertEqual([name for name in os.listdir(editor.temp.name)
                          if name.startswith("grafedit")], [])

    # ---- The drawing area's display and mouse delivery

    def area_point(self, x, y):
        """Window coordinates of point (x, y) of the drawing area."""
        return self.editor.client(POLE[0] + x, POLE[1] + y)

    def xdo_area(self, *steps):
        """xdotool steps at drawing-area points: ("move", x, y), ("down", b),
        ("up", b), ("click", b) or ("key", name)."""
        for step in steps:
            if step[0] == "move":
                x, y = self.area_point(step[1], step[2])
                run("xdotool", "mousemove", "--window", self.editor.window, str(x), str(y))
            elif step[0] == "key":
                run("xdotool", "key", step[1])
            else:
                run("xdotool", {"down": "mousedown", "up": "mouseup", "click": "click"}[step[0]],
                    str(step[1]))

    def test_a_picture_taller_than_65536_rows_shows_its_bottom_rows(self):
        # 1 x 70000, 24 bits, bottom-up: row y carries y in its colour. Area
        # row ay shows picture row floor(ay * 70000 / 650).
        height = 70000
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "tall.bmp")
        pixels = b"".join(bytes((y & 255, (y >> 8) & 255, y >> 16, 0))
                          for y in reversed(range(height)))
        with open(path, "wb") as f:
            f.write(b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54))
            f.write(struct.pack("<IiiHHIIiiII", 40, 1, height, 1, 24, 0, len(pixels),
                                2835, 2835, 0, 0))
            f.write(pixels)

        editor = self.editor
        editor.answer_file_dialog(1, path)
        wait_until("the opened picture's title",
                   lambda: editor.title() == path + " - Графический редактор")

        def colour(ay):
            y = ay * height // POLE[3]
            return bytes((y >> 16, (y >> 8) & 255, y & 255))
        bottom = (POLE[0], POLE[1] + POLE[3] - 60, POLE[2], 60)
        expected = [colour(ay) * POLE[2] for ay in range(POLE[3] - 60, POLE[3])]
        try:
            wait_until("the bottom rows", lambda: editor.rows(bottom) == expected)
        except AssertionError:
            shown = editor.rows(bottom)
            wrong = [(POLE[3] - 60 + i, shown[i][:3].hex(), expected[i][:3].hex())
                     for i in range(60) if shown[i] != expected[i]]
            self.fail("%d of the bottom 60 rows differ (row, shown, expected): %s"
                      % (len(wrong), wrong[:5]))
        run(PROBE, "close", editor.window)
        self.assertEqual(editor.wait_exit(), 0, editor.output())

    def test_a_drag_whose_release_the_context_menu_took_ends_its_capture(self):
        editor = self.editor
        editor.new_picture()
        editor.click(*editor.client(16, 13))  # the pencil
        # A left drag, and a right click in it: the context menu opens and
        # takes the left release; Escape closes it.
        self.xdo_area(("move", 400, 300), ("down", 1), ("move", 410, 300))
        before = set(editor._windows())
        self.xdo_area(("click", 3))
        wait_until("the context menu", lambda: editor.popups(before))
        self.xdo_area(("move", 200, 500), ("up", 1), ("key", "Escape"))
        wait_until("the menu closed", lambda: not editor.popups(before))
        # A right drag that leaves the window and is released there: the
        # area gets neither those moves nor the release, so the moves after
        # it still draw. Qt merges moves that queue up while the program is
        # busy, as on a loaded machine, so each move that draws is on the
        # screen before the next one is made.
        def black_columns(row):
            return [x for x in range(POLE[2]) if row[3 * x:3 * x + 3] == BLACK]

        def shown(y, columns):
            return lambda: set(columns) <= set(black_columns(
                editor.rows((POLE[0], POLE[1] + y, POLE[2], 1))[0]))
        self.xdo_area(("move", 700, 300), ("down", 3), ("move", 760, 300))
        wait_until("the right drag's first segment", shown(300, range(700, 760)))
        self.xdo_area(("move", 900, 300), ("move", 900, 400), ("up", 3),
                      ("move", 700, 400))
        # The segment from the last move inside the area, (760, 300), to
        # (700, 400) crosses row 350 between those columns.
        wait_until("the segment back into the area", lambda: any(
            700 <= x <= 760 for x in black_columns(
                editor.rows((POLE[0], POLE[1] + 350, POLE[2], 1))[0])))
        self.xdo_area(("move", 600, 400))
        rows = {}

        def drawn():
            shot = editor.rows((POLE[0], POLE[1] + 300, POLE[2], 101))
            rows[300], rows[400] = black_columns(shot[0]), black_columns(shot[100])
            return rows[400] == list(range(601, 701))
        try:
            wait_until("the strokes", drawn)
        except AssertionError:
            pass
        # Row 300: the left drag with the right click's dot, the right drag
        # up to the last move inside the area, and the first pixel of the
        # segment back into it. Row 400: the segment from 700 to 600.
        self.assertEqual(rows[300], list(range(400, 411)) + list(range(700, 761)))
        self.assertEqual(rows[400], list(range(601, 701)))
        run(PROBE, "close", editor.window)
        self.assertEqual(editor.wait_exit(), 0, editor.output())


class FileSizeLimitTest(unittest.TestCase):
    """The program under a file-size limit (ulimit -f) of 1,000,000 bytes,
    less than a new picture's 1,552,254."""

    def setUp(self):
        limit = 1000000
        self.editor = driver.Editor(GRAFEDIT, PROBE, preexec=lambda: resource.setrlimit(
            resource.RLIMIT_FSIZE, (limit, limit)))

    def tearDown(self):
        self.editor.close()

    def test_a_save_past_the_limit_shows_the_error_and_the_program_goes_on(self):
        editor = self.editor
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        target = os.path.join(folder.name, "kept.bmp")
        old = bytes(range(256)) * 40
        with open(target, "wb") as f:
            f.write(old)

        editor.new_picture()
        editor.answer_refused(2, target, "the error box")
        self.assertEqual(editor.title(), "Новый файл - Графический редактор")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), old, "the old file changed")
        self.assertEqual(os.listdir(folder.name), ["kept.bmp"])

        editor.choose(3, 4)  # Файл > выход
        self.assertEqual(editor.wait_exit(), 0, editor.output())


def files_below(folder):
    """Every file and folder below `folder`, as paths relative to it."""
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, folders, files in os.walk(folder) for name in folders + files)


class LeavesNothingTest(unittest.TestCase):
    """However the program ends, it leaves nothing in the temporary folder or
    the home folder, though Qt's dialogs read and write their state."""

    def test_a_signal_leaves_nothing_behind(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                # A desktop session has a runtime folder of its own; without
                # one Qt makes one in the temporary folder at every start.
                runtime = tempfile.TemporaryDirectory()
                self.addCleanup(runtime.cleanup)
                os.chmod(runtime.name, 0o700)
                editor = driver.Editor(GRAFEDIT, PROBE, XDG_RUNTIME_DIR=runtime.name)
                self.addCleanup(editor.close)

                # The open dialog, shown and closed; then the pen colour's
                # chooser from the context menu, left open.
                before = set(editor._windows())
                editor.choose(1, 4)  # Файл > открыть
                dialog = editor.dialog(before, "the open dialog")
                run("xdotool", "key", "Escape")
                wait_until("the open dialog closed", lambda: dialog not in editor._windows())
                x, y = editor.client(POLE[0] + 300, POLE[1] + 200)
                run("xdotool", "mousemove", "--window", editor.window, str(x), str(y),
                    "click", "3")
                menu = wait_until("the context menu", lambda: editor.popups(before)).pop()
                left, top, width, height = driver.geometry(PROBE, menu)
                wx, wy, _, _ = driver.geometry(PROBE, editor.window)
                editor.click(left - wx + width // 2, top - wy + height // 6)  # Цвет пера
                editor.dialog(before, "the colour chooser")

                editor.process.send_signal(sig)
                self.assertEqual(editor.process.wait(TIMEOUT), -sig)
                self.assertEqual(files_below(editor.temp.name), [])
                self.assertEqual(files_below(editor.home.name), [])


class WindowIconTest(unittest.TestCase):
    def test_the_icon_is_published_in_every_size_up_to_256(self):
        editor = driver.Editor(GRAFEDIT, PROBE)
        self.addCleanup(editor.close)
        self.assertEqual(run(PROBE, "icons", editor.window).split(),
                         ["16x16", "32x32", "48x48", "64x64", "128x128", "256x256"])


def write_bmp24(path, width, height, rgb):
    """Writes a 24-bit bottom-up BMP of one colour."""
    stride = (3 * width + 3) // 4 * 4
    row = bytes(reversed(rgb)) * width + b"\0" * (stride - 3 * width)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IIIIiiHHIIiiII", 54 + stride * height, 0, 54, 40, width,
                                    height, 1, 24, 0, stride * height, 0, 0, 0, 0))
        f.write(row * height)


class EnterOnTypedPathTest(unittest.TestCase):
    """Enter, pressed once right after typing a full path into the name box,
    opens (or in Save names) the file: in another folder, in the folder the
    dialog shows, and through "." or ".." there."""

    def enter_path(self, editor, item, path):
        before = set(editor._windows())
        editor.choose(item, 4)
        dialog = editor.file_dialog(before)
        run("xdotool", "type", "--delay", "10", path)
        run("xdotool", "key", "Return")
        try:
            wait_until("the dialog closed", lambda: dialog not in editor._windows(), timeout=3)
        except AssertionError:
            self.fail("Enter left the dialog open after typing " + path)
        wait_until("the title naming " + path,
                   lambda: editor.title() == path + " - Графический редактор")

    def test_enter_opens_or_saves_the_typed_path(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        os.mkdir(os.path.join(folder.name, "sub"))
        for name in ("one.bmp", "two.bmp"):
            write_bmp24(os.path.join(folder.name, name), 3, 2, (0, 0, 255))
        editor = driver.Editor(GRAFEDIT, PROBE)
        self.addCleanup(editor.close)

        def at(name):
            return os.path.join(folder.name, name)
        self.enter_path(editor, 1, at("one.bmp"))  # from another folder
        # The open dialog now shows the folder.
        self.enter_path(editor, 1, at("two.bmp"))
        self.enter_path(editor, 1, at("./one.bmp"))
        self.enter_path(editor, 1, at("sub/../two.bmp"))
        self.enter_path(editor, 2, at("saved.bmp"))
        self.enter_path(editor, 2, at("./saved-again.bmp"))
        self.assertEqual(read_bmp24(at("saved-again.bmp"))[:2], (3, 2))


class FifoTest(unittest.TestCase):
    """A save to a FIFO: without a reader an error box comes at once; a
    reader that takes 100 bytes and goes gives an error box too, and so does
    a reader that never reads, a few seconds after the pipe is full; the
    program goes on. Every time the window answers afterwards."""

    def setUp(self):
        self.editor = driver.Editor(GRAFEDIT, PROBE)
        self.addCleanup(self.editor.close)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.fifo = os.path.join(folder.name, "pipe.bmp")
        os.mkfifo(self.fifo)

    def save_and_answer_the_error(self, what):
        self.editor.answer_refused(2, self.fifo, what)
        # The window answers: New works and shows its white picture.
        self.editor.new_picture()

    def test_a_save_to_a_fifo_never_blocks_nor_ends_the_program(self):
        self.editor.new_picture()
        self.save_and_answer_the_error("the error box of a FIFO without a reader")

        # A reader that takes 100 bytes and closes; it is there before the
        # save opens the FIFO.
        reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        taken = []

        def take_100_bytes():
            select.select([reader], [], [], 3 * TIMEOUT)
            taken.append(os.read(reader, 100))
            os.close(reader)
        thread = threading.Thread(target=take_100_bytes)
        thread.start()
        self.save_and_answer_the_error("the error box of a reader that went away")
        thread.join()
        self.assertEqual(taken[0][:2], b"BM")

        self.editor.choose(3, 4)  # Файл > выход
        self.assertEqual(self.editor.wait_exit(), 0, self.editor.output())

    def test_a_save_to_a_fifo_whose_reader_never_reads_ends_in_an_error_box(self):
        self.editor.new_picture()
        # The reader opens the FIFO before the save and then sleeps.
        reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        self.save_and_answer_the_error("the error box of a reader that never reads")
        # The save wrote what the pipe holds, and no more.
        self.assertEqual(os.read(reader, 2), b"BM")

        self.editor.choose(3, 4)  # Файл > выход
        self.assertEqual(self.editor.wait_exit(), 0, self.editor.output())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
