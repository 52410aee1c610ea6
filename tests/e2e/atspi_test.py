"""The real program read and driven through the accessibility bus, as a
screen reader does.

    dbus-run-session -- /usr/bin/python3 atspi_test.py GRAFEDIT X11PROBE

Runs inside a private D-Bus session (dbus-run-session), where the AT-SPI bus
launcher starts on demand. The client asks for the screen reader's state
(ScreenReaderEnabled on the launcher's org.a11y.Status), as a screen reader
does when it starts; only then does Qt put the program on the bus. It reads
every control's role, name, description and states, chooses menu items and
presses toolbar buttons through their actions, and records the
state-change events that come. Needs Debian's python3-pyatspi, which goes
with /usr/bin/python3, and the e2e suite's Xvfb, xdotool and xwd.
"""
import os
import sys
import time
import unittest
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import BLACK, POLE, WHITE, Editor, run, start_x_server, wait_until  # noqa: E402

GRAFEDIT, PROBE = (sys.argv[1], sys.argv[2]) if __name__ == "__main__" else (None, None)

TOOLS = ["Карандаш", "Ведро", "Ластик", "Линия", "Прямоугольник", "Эллипс"]
COLOURS = ["Перо", "Заливка"]

# Every control of the window that a screen reader presents: its role on the
# bus, name and description.
CONTROLS = [
    ("check box", "Карандаш", "Рисует линию вслед за указателем цветом пера"),
    ("check box", "Ведро", "Заливает область под указателем цветом заливки"),
    ("check box", "Ластик", "Рисует линию толщиной 4 цветом, взятым под указателем"),
    ("check box", "Линия", "Рисует прямую линию цветом пера"),
    ("check box", "Прямоугольник", "Рисует прямоугольник: контур цветом пера, внутри заливка"),
    ("check box", "Эллипс", "Рисует эллипс: контур цветом пера, внутри заливка"),
    ("spin button", "Толщина линии", "Толщина пера в пикселях, от 1 до 20"),
    ("check box", "Перо", "Выбор цвета пера"),
    ("check box", "Заливка", "Выбор цвета заливки"),
    ("label", "Создайте файл, перед началом работы.", ""),
    ("canvas", "Рисунок", "Рисуйте мышью выбранным инструментом; правая кнопка открывает меню"),
    ("menu bar", "", ""),
    ("menu item", "Файл", ""),
    ("menu item", "создать", ""),
    ("menu item", "открыть", ""),
    ("menu item", "сохранить", ""),
    ("menu item", "выход", ""),
    ("menu item", "Правка", ""),
    ("menu item", "очистить", ""),
]
# Roles that hold controls rather than being one.
CONTAINERS = {"application", "frame", "filler", "panel", "popup menu"}


def ask_for_screen_reader():
    """Sets ScreenReaderEnabled on the session's accessibility bus launcher,
    as a screen reader does; a Qt program started afterwards joins the bus."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                         GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, -1, None)


def pump(seconds=0.0):
    """Delivers the bus events that have come, for at least `seconds`."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.02)


def pumped(condition):
    """`condition`, checked after the events that have come are delivered."""
    def check():
        pump()
        return condition()
    return check


def states(accessible):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def actions(accessible):
    action = accessible.queryAction()
    return [action.getName(i) for i in range(action.nActions)]


def press(accessible, name="Press"):
    """Runs the action `name` of `accessible`, as switch access or voice
    control does."""
    index = actions(accessible).index(name)
    accessible.queryAction().doAction(index)


def walk(accessible):
    yield accessible
    for child in accessible:
        if child is not None:
            yield from walk(child)


class AtSpiTest(unittest.TestCase):
    def setUp(self):
        # pyatspi calls libatspi functions that libatspi now marks deprecated.
        warnings.filterwarnings("ignore", message="Atspi\\.", category=DeprecationWarning)
        self.server = start_x_server()
        self.addCleanup(self.server.wait)
        self.addCleanup(self.server.terminate)
        ask_for_screen_reader()
        self.events = []
        pyatspi.Registry.registerEventListener(self.events.append, "object:state-changed")
        self.addCleanup(pyatspi.Registry.deregisterEventListener, self.events.append,
                        "object:state-changed")
        self.editor = Editor(GRAFEDIT, PROBE)
        self.addCleanup(self.editor.close)
        self.app = wait_until("the program on the accessibility bus", pumped(self._application))
        self.frame = wait_until("its window on the bus", pumped(
            lambda: next((c for c in self.app if c is not None and c.name), None)))

    def _application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.editor.process.pid:
                return app
        return None

    def control(self, role, name):
        found = [a for a in walk(self.frame) if a.getRoleName() == role and a.name == name]
        self.assertEqual(len(found), 1, "%s %r found %d times" % (role, name, len(found)))
        return found[0]

    def checked_tools(self):
        return [name for name in TOOLS if "checked" in states(self.control("check box", name))]

    def take_events(self, kind):
        """The state-change events of `kind` that came since the last call,
        as (name, new value), in order."""
        pump(0.3)
        taken = [(e.source.name, e.detail1) for e in self.events
                 if e.type == "object:state-changed:" + kind]
        self.events.clear()
        return taken

    def test_every_control_is_heard_and_works_through_its_action(self):
        editor = self.editor
        # Every control, found by walking down from the window.
        heard = sorted((a.getRoleName(), a.name, a.description) for a in walk(self.frame)
                       if a.getRoleName() not in CONTAINERS)
        self.assertEqual(heard, sorted(CONTROLS))
        print("\nheard:", *heard, sep="\n  ", file=sys.stderr)

        # Before New: the eight buttons are toggles that are neither enabled
        # nor checked, and each offers its press; none takes the focus.
        for name in TOOLS + COLOURS:
            button = self.control("check box", name)
            self.assertEqual(states(button) & {"enabled", "sensitive", "checked", "focusable"},
                             set(), name)
            self.assertEqual(actions(button), ["Press"], name)
        print("a locked button's states:", sorted(states(self.control("check box", "Линия"))),
              file=sys.stderr)
        # At start no control has the keyboard focus, the window active: the
        # width box takes it only when clicked or tabbed to.
        run("xdotool", "windowfocus", "--sync", editor.window)
        wait_until("the window active", pumped(lambda: "active" in states(self.frame)))
        width = self.control("spin button", "Толщина линии")
        self.assertEqual(states(width) & {"focusable", "focused"}, {"focusable"})
        # A locked button's press does nothing.
        self.take_events("checked")
        press(self.control("check box", "Линия"))
        self.assertEqual(self.take_events("checked"), [])
        self.assertEqual(self.checked_tools(), [])

        # File > "создать" through its menu item's action unlocks the tools
        # and whitens the drawing area.
        press(self.control("menu item", "создать"))
        wait_until("the New title", lambda: editor.title() == "Новый файл - Графический редактор")
        white = [WHITE * POLE[2]] * POLE[3]
        wait_until("a white drawing area", lambda: editor.rows(POLE) == white)
        for name in TOOLS + COLOURS:
            wait_until(name + " enabled",
                       pumped(lambda: "enabled" in states(self.control("check box", name))))
        self.assertEqual(sorted(set(self.take_events("enabled"))),
                         sorted((name, 1) for name in TOOLS + COLOURS))

        # Tools pressed through their actions: the group rule, a toggle up,
        # and the events that tell of each change.
        steps = [
            ("Линия", ["Линия"], [("Линия", 1)]),
            ("Прямоугольник", ["Прямоугольник"], [("Линия", 0), ("Прямоугольник", 1)]),
            ("Прямоугольник", [], [("Прямоугольник", 0)]),
            ("Карандаш", ["Карандаш"], [("Карандаш", 1)]),
        ]
        for pressed, checked, events in steps:
            press(self.control("check box", pressed))
            wait_until(pressed + "'s press", pumped(lambda: self.checked_tools() == checked))
            self.assertEqual(self.take_events("checked"), events, pressed)
            print("pressed %s: checked %s, events %s" % (pressed, checked, events),
                  file=sys.stderr)

        # The pencil, down through its press, draws as after a click.
        editor.drag([(100, 100), (200, 100)])
        row = editor.rows((POLE[0] + 100, POLE[1] + 100, 100, 1))[0]
        self.assertEqual(row, BLACK * 100)

        # The pen colour's press opens its chooser and puts it down, the
        # pencil up.
        before = set(editor._windows())
        press(self.control("check box", "Перо"))
        chooser = editor.dialog(before, "the pen colour's chooser")
        run("xdotool", "key", "Escape")
        wait_until("the chooser closed", lambda: chooser not in editor._windows())
        self.assertEqual(self.checked_tools(), [])
        self.assertIn("checked", states(self.control("check box", "Перо")))
        self.assertEqual(self.take_events("checked"), [("Карандаш", 0), ("Перо", 1)])

        # File > "выход" through its action ends the program, which may go
        # before it answers the call.
        try:
            press(self.control("menu item", "выход"))
        except GLib.GError as error:
            self.assertIn("disconnected", error.message)
        self.assertEqual(editor.wait_exit(), 0, editor.output())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
