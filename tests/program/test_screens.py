"""The window on the screens such tools ship with, driven with the real mouse: it fits the screen;
the banner, Start, Stop, Reset, the run's progress and the link's status are in view without
scrolling; every control of the engineer tab can be brought into view and clicked where it is
shown; and every control a finger presses (tabs, message-box and keypad keys too) is at least
10 mm on the panel at the density PANEL_DPI gives.

Run by CTest inside a D-Bus session, like test_program.py. Where ImageMagick is installed, pictures
of each size are written to build/screens/ (the README's are taken by scripts/screenshot).
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import pyatspi  # noqa: E402
from tarvexui import BUILD, TITLE, Display, Program, wait_for  # noqa: E402

PRESSED = ("push button", "toggle button", "check box", "radio button", "combo box")
SCREENS = os.path.join(BUILD, "screens")


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return w > 0 and h > 0 and x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def millimetres(pixels, dpi):
    return pixels * 25.4 / dpi


class Screen(unittest.TestCase):
    size = None      # "1280x800"
    dpi = None       # the panel's density, given as PANEL_DPI
    laid_out_for = True   # at least the 1280x768 the window is laid out for

    @classmethod
    def setUpClass(cls):
        if cls.size is None:
            raise unittest.SkipTest("a size is given by each screen's class")
        cls.display = Display(cls.size + "x24")

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.width, self.height = (int(v) for v in self.size.split("x"))
        self.program = Program(self.display, ("AUTO_INIT=1", "TOUCH_KEYPAD=1", "PANEL_DPI=%d" % self.dpi))
        self.addCleanup(self.program.close)
        wait_for("the main window", self.program.window_mapped, 40)
        wait_for("the stage initialised", lambda: self.program.logged("Stage Initialized"), 40)
        self.main = self.program.main()

    # --- what the window shows ---------------------------------------------------------------

    def screen(self):
        return 0, 0, self.width, self.height

    def scroll_area(self):
        """The engineer tab's scroll area, its viewport (what of it is on the screen) and its
        vertical and horizontal bars."""
        found = []
        for bar in self.program.find_all(self.main, "scroll bar"):
            area = bar.parent.parent
            viewport = area.getChildAtIndex(0) if area is not None else None
            if viewport is None:
                continue
            bars = [area.getChildAtIndex(i) for i in range(area.childCount)]
            bars = [b.getChildAtIndex(0) for b in bars if b is not None and b.childCount]
            bars = [b for b in bars if b.getRoleName() == "scroll bar"]
            found.append((area, viewport, [b for b in bars if extents(b)[3] > extents(b)[2]],
                          [b for b in bars if extents(b)[2] > extents(b)[3]]))
        # The largest (the status box and the lists scroll too).
        found.sort(key=lambda f: -extents(f[1])[2] * extents(f[1])[3])
        if found:
            return found[0]
        return None, None, [], []

    def always_in_view(self):
        """The banner, Start/Stop/Reset, the run's progress and the link's status: on the screen
        and not in the scrolling part."""
        p = self.program
        _, viewport, _, _ = self.scroll_area()
        everything = p.find_all(self.main)
        role = lambda acc: acc.getRoleName()
        shown = [a for a in everything if role(a) == "frame" and a.name == "Alarm banner"]
        shown += [a for a in everything if role(a) == "push button" and a.name in ("Start", "Stop", "Reset", "Exit")]
        # The run's bar, in the strip above the tabs (the engineer tab has bars of its own).
        shown += [a for a in everything if role(a) == "progress bar" and viewport is not None
                  and extents(a)[1] + extents(a)[3] <= extents(viewport)[1]][:1]
        shown += [a for a in everything if role(a) == "label" and (
            p.text_of(a) == "No run" or (p.text_of(a) or "").startswith("Connected to"))]
        self.assertEqual(sorted(a.name for a in shown if role(a) == "push button"), ["Exit", "Reset", "Start", "Stop"])
        self.assertGreaterEqual(len(shown), 8, [s.name for s in shown])
        for acc in shown:
            self.assertTrue(inside(extents(acc), self.screen()), "%s %r at %s" % (acc.getRoleName(), acc.name, extents(acc)))
            if viewport is not None:
                self.assertFalse(inside(extents(acc), extents(viewport)), "%r scrolls with the tab" % acc.name)

    def bring_into_view(self, acc, area):
        """Turns the scroll area's bars with the wheel (over the bars, never over a control) until
        acc is wholly in the viewport."""
        _, viewport, vertical, horizontal = area
        view = extents(viewport)
        for _ in range(80):
            x, y, w, h = extents(acc)
            if inside((x, y, w, h), view):
                return
            if (y < view[1] or y + h > view[1] + view[3]) and vertical:
                bar, step = vertical[0], 4 if y < view[1] else 5
            elif horizontal:
                bar, step = horizontal[0], 4 if x < view[0] else 5
            else:
                break
            bx, by, bw, bh = extents(bar)
            self.program.xdotool("mousemove", "--sync", bx + bw // 2, by + bh // 2, "click", "--repeat", 3, step)
        self.fail("%s %r not brought into view (at %s, viewport %s)" % (acc.getRoleName(), acc.name, extents(acc), view))

    def click_where_shown(self, acc):
        """A real click in the middle of acc, once the widget under that point is acc itself."""
        x, y, w, h = extents(acc)
        self.assertTrue(inside((x, y, w, h), self.screen()), "%r off the screen at %s" % (acc.name, (x, y, w, h)))
        under = self.main.queryComponent().getAccessibleAtPoint(x + w // 2, y + h // 2, pyatspi.DESKTOP_COORDS)
        while under is not None and under != acc and under.getRoleName() in ("filler", "panel") and under.childCount:
            deeper = under.queryComponent().getAccessibleAtPoint(x + w // 2, y + h // 2, pyatspi.DESKTOP_COORDS)
            if deeper is None or deeper == under:
                break
            under = deeper
        self.assertEqual((under.getRoleName(), under.name) if under else None, (acc.getRoleName(), acc.name),
                         "something else is shown over %r" % acc.name)
        self.program.click(acc)

    def dismiss(self, control, engineer_tab):
        """Closes whatever the click opened (a box, a dialog, a list) with its Cancel, OK or
        Close, and goes back to the engineer tab if it led away. (Without a window manager the
        keys go to the window under the pointer: a button, not Escape, closes a dialog.)"""
        p = self.program
        if control.getRoleName() == "combo box":
            time.sleep(0.3)
            p.key("Escape")      # its list, under the pointer
        for _ in range(20):
            time.sleep(0.25)
            others = [name for name in p.viewable_windows() if name != self.main.name]
            if not others:
                break
            frames = [f for f in p.frames() if f.name == others[-1]]
            buttons = [b for f in frames[-1:] for b in p.find_all(f, "push button") if b.name in ("Cancel", "OK", "Close")]
            if buttons:
                p.click(sorted(buttons, key=lambda b: b.name != "Cancel")[0])
            else:
                p.key("Escape")
        self.assertEqual([name for name in p.viewable_windows() if name != self.main.name], [],
                         "still open after %r" % control.name)
        # The tab's selection is not on the accessibility bus: a click on it, wherever it is.
        p.click(engineer_tab)

    def assert_touch_size(self, acc, what):
        _, _, w, h = extents(acc)
        self.assertGreaterEqual(millimetres(min(w, h), self.dpi), 10.0,
                                "%s %r is %.1f x %.1f mm" % (what, acc.name, millimetres(w, self.dpi),
                                                           millimetres(h, self.dpi)))

    def picture(self, name):
        if shutil.which("import") is None:     # ImageMagick, which scripts/screenshot installs
            return
        os.makedirs(SCREENS, exist_ok=True)
        subprocess.run(["import", "-display", self.display.name, "-window", "root",
                        os.path.join(SCREENS, name)], check=True)

    # --- the test --------------------------------------------------------------------------

    def test_a_screen_too_small_is_said(self):
        said = "Screen %s is smaller than the window is laid out for (1280x768 at the least)" % self.size
        if self.laid_out_for:
            self.assertFalse(self.program.logged("is smaller than the window is laid out for"))
        else:
            wait_for("the log saying so", lambda: self.program.logged(said), 5)
            wait_for("the status area saying so", lambda: any(said in line for line in self.program.status_lines()), 5)
            self.assertTrue(inside(extents(self.main), self.screen()), "window %s" % (extents(self.main),))

    def test_every_operator_control_measures_a_finger(self):
        """At operator level, on every tab: each control shown that a finger presses, measured."""
        if not self.laid_out_for:
            self.skipTest("not laid out for this screen")
        p = self.program
        sizes = {}
        # Every tab by what it shows now (the alarms' tab carries a count while alarms wait).
        for page in p.find_all(self.main, "page tab"):
            tab = page.name
            p.click(page)
            time.sleep(1)   # the tab's page drawn and on the accessibility bus
            for acc in p.find_all(self.main):
                if acc.getRoleName() not in PRESSED + ("page tab", "scroll bar"):
                    continue
                _, _, w, h = extents(acc)
                if w > 0 and h > 0:
                    sizes.setdefault((acc.getRoleName(), acc.name), (tab, w, h))
        self.assertGreater(len(sizes), 40)
        smallest_first = sorted(sizes.items(), key=lambda item: min(item[1][1:]))
        for (role, name), (tab, w, h) in smallest_first:
            print("%s at %d dpi: %-9s %-13s %-28r %5.1f x %5.1f mm"
                  % (self.size, self.dpi, tab, role, name, millimetres(w, self.dpi), millimetres(h, self.dpi)))
        (role, name), (tab, w, h) = smallest_first[0]
        self.assertGreaterEqual(millimetres(min(w, h), self.dpi), 10.0,
                                "%s %r on the %s tab is %.1f x %.1f mm" % (role, name, tab, millimetres(w, self.dpi),
                                                                         millimetres(h, self.dpi)))

    def test_every_control_fits_and_answers_a_finger(self):
        if not self.laid_out_for:
            self.skipTest("not laid out for this screen")
        p = self.program
        self.assertTrue(inside(extents(self.main), self.screen()), "window %s on a %s screen" % (extents(self.main),
                                                                                              self.size))
        self.always_in_view()
        self.picture("screen-%s.png" % self.size)
        p.log_on("tarvex")
        wait_for("engineer level", lambda: p.has_window(TITLE + "      ENGINEER MODE"), 10)
        self.main = p.main()
        wait_for("the banner saying so", lambda: p.find_all(self.main, "label", "Engineer level"), 5)

        area = self.scroll_area()
        self.assertIsNotNone(area[0], "the engineer tab's scroll area")
        engineer_tab = p.find(self.main, "page tab", "Engineer")
        controls = [c for c in p.find_all(area[0]) if c.getRoleName() in PRESSED]
        names = sorted(c.name for c in controls)
        for wanted in ("Thickness", "Speed", "X1", "Y2", "Load", "Save As", "Edit View", "Load Pos.", "Teach Box",
                       "Stage Test", "Log On", "Log Off", "RF Power", "Ar"):
            self.assertIn(wanted, names)
        # Log Off last: it greys what comes after it.
        controls.sort(key=lambda c: c.name == "Log Off")
        clicked = []
        for control in controls:
            name, role = control.name, control.getRoleName()
            self.bring_into_view(control, area)
            self.assert_touch_size(control, role)
            self.click_where_shown(control)
            clicked.append(name)
            self.dismiss(control, engineer_tab)
            # Whatever was clicked, the parts always in view stayed there.
            if len(clicked) % 20 == 0:
                self.always_in_view()
        print("%s: %d controls of the engineer tab clicked" % (self.size, len(clicked)))
        self.assertEqual(len(clicked), len(controls))
        self.always_in_view()

        # The tabs, a message box's button and the keypad's keys.
        for tab in p.find_all(self.main, "page tab"):
            self.assert_touch_size(tab, "tab")
        p.log_on("wrong")
        box = p.window("Error")
        for button in p.find_all(box, "push button"):
            self.assert_touch_size(button, "message box button")
        p.click_button(box, "OK")
        wait_for("the box closed", lambda: not p.has_window("Error"), 5)
        p.log_on("tarvex")
        wait_for("engineer level", lambda: p.has_window(TITLE + "      ENGINEER MODE"), 10)
        self.main = p.main()
        ar = p.find(self.main, "push button", "Ar")
        self.bring_into_view(ar, self.scroll_area())
        p.click(ar)
        dialog = p.window("MFC Setpoint")
        keys = p.find_all(dialog, "push button")
        self.assertGreaterEqual(len(keys), 12)
        for key in keys:
            self.assert_touch_size(key, "keypad key")
        self.picture("screen-%s-keypad.png" % self.size)
        p.key("Escape")


class Panel1280x800(Screen):
    """A 10.1-inch industrial panel."""
    size, dpi = "1280x800", 149


class Panel1366x768(Screen):
    """A 15.6-inch panel."""
    size, dpi = "1366x768", 100


class Monitor1920x1080(Screen):
    """A 21.5-inch monitor."""
    size, dpi = "1920x1080", 102


class Panel1024x600(Screen):
    """A 7-inch panel, smaller than the window is laid out for."""
    size, dpi, laid_out_for = "1024x600", 170, False


if __name__ == "__main__":
    unittest.main(verbosity=2)
