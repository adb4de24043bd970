"""Drives the real tarvex3 through its window, as an operator would.

The program is started with scripts/run (splash, simulator and all) on a virtual X display of our
own. Widgets are found through the accessibility bus by what a user sees (role and visible text),
clicked with the real mouse (xdotool) at their place on the screen, and typed into with the real
keyboard; what the board received is read from the simulator's trace and what the program said
from its log and its widgets. Every wait is on a condition, with a deadline.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import warnings

import pyatspi
from Xlib import X, display as xdisplay, protocol

warnings.filterwarnings("ignore", category=DeprecationWarning)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TARVEX_BUILD", os.path.join(ROOT, "build"))
SANDBOX = os.path.join(BUILD, "sandbox")
TRACE = os.path.join(SANDBOX, "logs", "board-trace.txt")
CONTROL = os.path.join(SANDBOX, "board-control")
SIM_PID = os.path.join(SANDBOX, "board-sim.pid")
DEVICE_LINK = os.environ.get("TARVEX_BOARD_LINK") or os.path.join(SANDBOX, "tarvex-board")
HISTORY = os.path.join(SANDBOX, "history", "runs.jsonl")
RECIPES = os.path.join(SANDBOX, "Recipes")
TITLE = "TARVEX3 INTERFACE v02.00.2"


class Timeout(AssertionError):
    pass


def wait_for(what, condition, timeout=10.0, interval=0.05):
    """Polls condition until it gives something true; returns that, or fails naming what."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except Exception:   # a widget that went away between being found and being read
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Display:
    """An Xvfb server of our own, on a free display number."""

    def __init__(self, size="1760x1080x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            # -noreset: a program that starts just as the previous one left would otherwise meet
            # a server in the middle of its reset, and fail to connect.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class Program:
    """tarvex3 as scripts/run starts it, on the given display."""

    def __init__(self, display, settings=(), sim_args=()):
        self.display = display
        self.private = tempfile.mkdtemp(prefix="tarvex-program-")
        runtime = os.path.join(self.private, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update({
            "DISPLAY": display.name,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "TMPDIR": self.private,          # the single-instance lock: meet no other copy
            "XDG_RUNTIME_DIR": runtime,
        })
        command = [os.path.join(ROOT, "scripts", "run"), "--no-build"]
        for setting in settings:
            command += ["--set", setting]
        for arg in sim_args:
            command += ["--sim-arg", arg]
        self.trace_start = os.path.getsize(TRACE) if os.path.exists(TRACE) else 0
        self.log_path = os.path.join(SANDBOX, "logs", "Log%s.log" % time.strftime("%Y-%m-%d"))
        self.log_start = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        self.output = open(os.path.join(self.private, "run.out"), "w+")
        self.started = time.time()
        self.process = subprocess.Popen(command, env=env, stdout=self.output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.app = None

    # --- the process -------------------------------------------------------------------------

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(10)
        self.output.close()
        shutil.rmtree(self.private, ignore_errors=True)

    def diagnosis(self):
        """What scripts/run printed, the program's last log lines and the processes running."""
        processes = subprocess.run(["ps", "-eo", "pid,ppid,pgid,stat,etime,cmd"], capture_output=True, text=True).stdout
        return "\n".join(["--- scripts/run:", self.run_output(), "--- log:"]
                         + [text for _, text in self.log()[-15:]]
                         + ["--- processes:"] + [l for l in processes.splitlines() if "tarvex" in l or "PID" in l])

    def run_output(self):
        self.output.seek(0)
        return self.output.read()

    def program_pid(self):
        """The pid of tarvex3 itself (scripts/run started it), or None."""
        result = subprocess.run(["pgrep", "-g", str(self.process.pid), "-f", os.path.join(BUILD, "src", "tarvex3")],
                                capture_output=True, text=True)
        pids = [int(p) for p in result.stdout.split()]
        return pids[0] if pids else None

    def running(self):
        pid = self.program_pid()
        return pid is not None and os.path.exists("/proc/%d" % pid)

    def unplug_board(self):
        """The board goes away as an unplugged adapter does: the simulator killed, its line gone."""
        with open(SIM_PID) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGKILL)
        wait_for("the simulator gone", lambda: not os.path.exists("/proc/%d" % pid)
                 or open("/proc/%d/stat" % pid).read().split()[2] == "Z", 5)
        # Its device goes with it, as an unplugged adapter's does: the pseudo-terminal's number is
        # free for the next one opened, another test's simulator perhaps, which the program must
        # not find behind the link.
        if os.path.islink(DEVICE_LINK):
            os.remove(DEVICE_LINK)

    def plug_board_in(self, sim_args=()):
        """A simulated board again, on the same link scripts/run named (a new pseudo-terminal behind it)."""
        control = open(CONTROL, "r+b", buffering=0)
        out = open(os.path.join(self.private, "board-sim-again.out"), "w")
        sim = subprocess.Popen([os.path.join(BUILD, "sim", "tarvex-boardsim"), "--link", DEVICE_LINK, "--trace", TRACE]
                               + list(sim_args), stdin=control, stdout=out, stderr=subprocess.STDOUT,
                               start_new_session=True)
        control.close()
        with open(SIM_PID, "w") as f:
            f.write("%d\n" % sim.pid)
        wait_for("the simulator's link", lambda: os.path.islink(DEVICE_LINK) and os.path.exists(DEVICE_LINK), 10)
        return sim

    def close_window(self):
        """The window's close button, as a window manager sends it (WM_DELETE_WINDOW)."""
        ids = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(TITLE)],
                             env=dict(os.environ, DISPLAY=self.display.name), capture_output=True, text=True).stdout.split()
        connection = xdisplay.Display(self.display.name)
        protocols = connection.intern_atom("WM_PROTOCOLS")
        delete = connection.intern_atom("WM_DELETE_WINDOW")
        for wid in ids:
            window = connection.create_resource_object("window", int(wid))
            if delete not in (window.get_wm_protocols() or []):
                continue
            event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event, event_mask=X.NoEventMask)
        # A round trip, not only a flush: the server has then taken the request, which a
        # connection closed straight after its flush does not make sure of (on a loaded
        # machine the close was seen lost for 20 s and more, send after send).
        connection.sync()
        connection.close()

    def labels(self, root=None):
        """The texts of the labels showing (the banner's among them)."""
        return [self.text_of(label) for label in self.find_all(root or self.main(), "label")]

    def acknowledge_all(self):
        """Every alarm acknowledged from the alarm list (its Acknowledge All), as an operator
        does, and back on the engineer tab."""
        tabs = [t for t in self.find_all(self.main(), "page tab") if t.name.startswith("Alarms")]
        self.click(tabs[0])
        self.click_button(self.main(), "Acknowledge All")
        self.click(self.find(self.main(), "page tab", "Engineer"))
        wait_for("the engineer tab", lambda: self.find_all(self.main(), "push button", "Reset"), 5)

    def banner_says(self, text):
        """The banner (or another label showing) says text."""
        return any(text in label for label in self.labels())

    def towers(self):
        """The light tower commands sent, in order."""
        return [c for c in self.commands() if c.startswith("$CB0")]

    def last_run(self):
        import json
        with open(HISTORY) as f:
            lines = [l for l in f.read().splitlines() if l.strip()]
        return json.loads(lines[-1]) if lines else None

    def board(self, line):
        """One event or fault for the simulated board (see tarvex-boardsim --help)."""
        wait_for("the board's control channel", lambda: os.path.exists(CONTROL), 10)
        with open(CONTROL, "w") as control:
            control.write(line + "\n")

    # --- what the board received and what the program logged -----------------------------

    def trace(self):
        """(time in s since midnight, direction, text) of every line since this program started."""
        if not os.path.exists(TRACE):
            return []
        with open(TRACE, "rb") as f:
            f.seek(self.trace_start)
            lines = f.read().decode("latin-1").splitlines()
        entries = []
        for line in lines:
            stamp, _, rest = line.partition(" ")
            direction, _, text = rest.partition(" ")
            h, m, s = stamp.split(":")
            entries.append((int(h) * 3600 + int(m) * 60 + float(s), direction, text))
        return entries

    def commands(self):
        return [text for _, direction, text in self.trace() if direction == "RX"]

    def let_cycles_pass(self, cycles=4, timeout=20):
        """Until the board has been polled `cycles` more times: each poll cycle decides on the
        status it reads, so what would follow, if anything did, has followed by then."""
        polls = self.commands().count("$91%")
        wait_for("%d poll cycles" % cycles, lambda: self.commands().count("$91%") >= polls + cycles, timeout, 0.1)

    def log(self):
        """(wall-clock time, text) of every log line since this program started."""
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, "rb") as f:
            f.seek(self.log_start)
            lines = f.read().decode("utf-8", "replace").splitlines()
        entries = []
        for line in lines:
            # dd-MM-yyyy hh:mm:ss | level | 0 |  |  | "<ISO time with ms>"   "<text>"
            match = re.search(r' \| "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.(\d{3})"   "(.*)"$', line)
            if not match:
                continue
            when = time.mktime(time.strptime(match.group(1), "%Y-%m-%dT%H:%M:%S")) + int(match.group(2)) / 1000
            entries.append((when, match.group(3).replace('\\"', '"')))
        return entries

    def logged(self, text):
        return [when for when, line in self.log() if text in line]

    # --- the window ------------------------------------------------------------------------

    def window_mapped(self):
        """Whether the main window is on the screen (viewable), by the X server's own account."""
        result = subprocess.run(["xwininfo", "-display", self.display.name, "-name", TITLE],
                                capture_output=True, text=True)
        return "Map State: IsViewable" in result.stdout

    def viewable_windows(self):
        """Names of the program's top-level windows that are on the screen (the splash is one)."""
        env = dict(os.environ, DISPLAY=self.display.name)
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "tarvex3"], env=env,
                             capture_output=True, text=True).stdout.split()
        names = []
        for window in ids:
            info = subprocess.run(["xwininfo", "-display", self.display.name, "-id", window],
                                  capture_output=True, text=True).stdout
            if "Map State: IsViewable" in info and "Width: 1\n" not in info:
                names.append(subprocess.run(["xdotool", "getwindowname", window], env=env,
                                            capture_output=True, text=True).stdout.strip())
        return names

    def application(self, timeout=20):
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == "Tarvex3":
                    return app
            return None
        self.app = wait_for("tarvex3 on the accessibility bus", find, timeout, 0.2)
        return self.app

    def frames(self):
        app = self.app or self.application()
        return [app.getChildAtIndex(i) for i in range(app.childCount) if app.getChildAtIndex(i) is not None]

    def window(self, title, timeout=10):
        """A top-level window (main window, dialog, message box) showing, by its title."""
        def find():
            for frame in self.frames():
                if frame.name == title and frame.getState().contains(pyatspi.STATE_SHOWING):
                    return frame
            return None
        return wait_for("the window titled %r" % title, find, timeout)

    def window_titled_like(self, pattern, timeout=10):
        def find():
            for frame in self.frames():
                if re.search(pattern, frame.name or "") and frame.getState().contains(pyatspi.STATE_SHOWING):
                    return frame
            return None
        return wait_for("a window titled like %r" % pattern, find, timeout)

    def has_window(self, title):
        return any(f.name == title and f.getState().contains(pyatspi.STATE_SHOWING) for f in self.frames())

    @staticmethod
    def find_all(root, role=None, name=None, showing=True):
        found = []

        def visit(acc, depth):
            if acc is None or depth > 40:
                return
            try:
                # Nothing under a hidden widget is shown: the pages of other tabs (their tables
                # can hold thousands of cells) are not walked.
                if showing and not acc.getState().contains(pyatspi.STATE_SHOWING):
                    return
                matches = (role is None or acc.getRoleName() == role) and (name is None or acc.name == name)
                if matches:
                    found.append(acc)
                for i in range(acc.childCount):
                    visit(acc.getChildAtIndex(i), depth + 1)
            except Exception:
                return

        visit(root, 0)
        return found

    def find(self, root, role=None, name=None, timeout=10):
        return wait_for("a %s named %r" % (role or "widget", name),
                        lambda: (self.find_all(root, role, name) or [None])[0], timeout)

    @staticmethod
    def text_of(acc):
        try:
            text = acc.queryText()
            return text.getText(0, text.characterCount)
        except NotImplementedError:
            return acc.name

    @staticmethod
    def is_enabled(acc):
        return acc.getState().contains(pyatspi.STATE_ENABLED)

    @staticmethod
    def is_selected(acc):
        return acc.getState().contains(pyatspi.STATE_SELECTED)

    # --- the real mouse and keyboard -------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=dict(os.environ, DISPLAY=self.display.name),
                       check=True, capture_output=True)

    def click(self, acc):
        """A real left click in the middle of the widget, wherever it is on the screen."""
        extents = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", 1)

    def click_button(self, root, text, timeout=10):
        """A push button or a checkable one (a toggle button or, to Qt's bridge, a check box), by its text."""
        button = wait_for("a button named %r" % text,
                          lambda: ([b for role in ("push button", "toggle button", "check box")
                                    for b in self.find_all(root, role, text)] or [None])[0], timeout)
        self.click(button)
        return button

    def type_text(self, text):
        self.xdotool("type", "--delay", 20, text)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def type_into(self, field, text):
        self.click(field)
        wait_for("the field to take the focus", lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 5)
        self.key("ctrl+a", "BackSpace")
        self.type_text(text)

    # --- what operators do -----------------------------------------------------------------

    def main(self):
        return self.window(TITLE + "      ENGINEER MODE", 1) if self.has_window(TITLE + "      ENGINEER MODE") \
            else self.window(TITLE, 20)

    def status_lines(self):
        """The engineer tab's status box, a line each."""
        main = self.main()
        for box in self.find_all(main, "text"):
            content = self.text_of(box)
            if re.search(r"^\d\d:\d\d:\d\d - ", content, re.M):
                return content.splitlines()
        return []

    def acknowledge(self, title, timeout=10):
        """Reads a message box's text and presses its OK; returns the text."""
        box = self.window(title, timeout)
        labels = [self.text_of(label) for label in self.find_all(box, "label")]
        self.click_button(box, "OK")
        wait_for("the %r box to close" % title, lambda: not self.has_window(title), 5)
        return "\n".join(label for label in labels if label)

    def log_on(self, password):
        main = self.main()
        self.click_button(main, "Log On")
        dialog = self.window("Password")
        self.type_into(self.find(dialog, "password text"), password)
        self.click_button(dialog, "OK")

    def choose_file(self, title, path):
        """Picks path in one of the program's file dialogs by typing it as the file name."""
        dialog = self.window(title)
        fields = self.find_all(dialog, "text")
        name_field = [f for f in fields if self.is_enabled(f) and f.getState().contains(pyatspi.STATE_EDITABLE)]
        self.type_into(name_field[-1], path)
        self.key("Return")
        wait_for("the %r dialog to close" % title, lambda: not self.has_window(title), 5)
        # Nothing of the dialog stays on the screen to take the next click (its name completer).
        wait_for("only the main window on the screen", lambda: self.viewable_windows() == [self.main().name], 2)
