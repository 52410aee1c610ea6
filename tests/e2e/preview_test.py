"""The open dialog's preview in the real program under Xvfb: a large BMP,
selected by typing its name, is shown in the panel, read back from the
screen.

    python3 preview_test.py GRAFEDIT X11PROBE
"""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import Editor, XwdImage, module_x_server, run, wait_until  # noqa: E402

GRAFEDIT, PROBE = (sys.argv[1], sys.argv[2]) if __name__ == "__main__" else (None, None)

# The four quarters of the picture, top left, top right, bottom left, bottom
# right: colours that nothing else in the dialog has.
QUARTERS = ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 0, 255))


def write_quarters_bmp(path, width, height):
    """A 24-bit bottom-up BMP of the four QUARTERS, written a row at a time."""
    stride = (3 * width + 3) // 4 * 4
    half = width // 2

    def row(left, right):
        pixels = bytes(reversed(left)) * half + bytes(reversed(right)) * (width - half)
        return pixels + b"\0" * (stride - 3 * width)
    top, bottom = row(*QUARTERS[:2]), row(*QUARTERS[2:])
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IIIIiiHHIIiiII", 54 + stride * height, 0, 54, 40, width,
                                    height, 1, 24, 0, stride * height, 100, 100, 0, 0))
        for y in range(height):  # bottom row first
            f.write(bottom if y < height - height // 2 else top)


def boxes(image):
    """For each of the QUARTERS, the box (left, top, right, bottom) around its
    pixels in the screenshot, and its number of pixels."""
    found = {}
    rows = image.rgb_rows(0, 0, image.width, image.height)
    for y, row in enumerate(rows):
        for x in range(image.width):
            colour = tuple(row[3 * x:3 * x + 3])
            if colour in QUARTERS:
                left, top, right, bottom, count = found.get(colour, (x, y, x, y, 0))
                found[colour] = (min(left, x), min(top, y), max(right, x), max(bottom, y),
                                 count + 1)
    return found


setUpModule, tearDownModule = module_x_server()


class PreviewTest(unittest.TestCase):
    def test_a_large_bmp_typed_in_the_dialog_is_previewed(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        # 12000 x 9000, 324 MB: more than Qt's own reader would take.
        width, height = 12000, 9000
        write_quarters_bmp(os.path.join(folder.name, "large.bmp"), width, height)
        editor = Editor(GRAFEDIT, PROBE)
        self.addCleanup(editor.close)

        before = set(editor._windows())
        editor.choose(1, 4)
        dialog = editor.dialog(before, "the open dialog")
        # Into the folder, then the name, which the list highlights.
        run("xdotool", "type", "--delay", "10", folder.name + "/")
        run("xdotool", "key", "Return")
        run("xdotool", "type", "--delay", "10", "large.bmp")

        def shown():
            dump = os.path.join(folder.name, "dialog.xwd")
            run("xwd", "-silent", "-id", dialog, "-out", dump)
            found = boxes(XwdImage.read(dump))
            return found if len(found) == 4 else None
        found = wait_until("the preview's four quarters", shown, timeout=20)

        # Each quarter fills its box, and the four boxes tile the picture's
        # place: 4:3, scaled down, its quarters meeting in the middle.
        (l0, t0, r0, b0, _), (l1, t1, r1, b1, _), (l2, t2, r2, b2, _), (l3, t3, r3, b3, _) = \
            (found[colour] for colour in QUARTERS)
        for left, top, right, bottom, count in found.values():
            self.assertEqual(count, (right - left + 1) * (bottom - top + 1), found)
        self.assertEqual((l0, l2, t0, t1), (l0, l0, t0, t0), found)
        self.assertEqual((r1, r3, b2, b3), (r1, r1, b2, b2), found)
        self.assertEqual((r0 + 1, r2 + 1, b0 + 1, b1 + 1), (l1, l3, t2, t3), found)
        shown_width, shown_height = r1 - l0 + 1, b2 - t0 + 1
        self.assertLess(shown_width, 400)
        self.assertLessEqual(abs(shown_width * 3 - shown_height * 4), 4,
                             (shown_width, shown_height))
        self.assertLessEqual(abs((r0 - l0 + 1) - (r1 - l1 + 1)), 1, found)
        self.assertLessEqual(abs((b0 - t0 + 1) - (b2 - t2 + 1)), 1, found)

        # The dialog still answers: Escape closes it.
        editor.press_until_closed(dialog, "Escape")
        self.assertIsNone(editor.process.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
