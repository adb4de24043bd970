"""The program as operators run it: scripts/run on a virtual display, driven through its window.

Run by CTest inside a D-Bus session of its own (the accessibility bus needs one):
    tests/program/session tests/program/test_program.py [Class.test]
"""

import os
import signal
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from tarvexui import RECIPES, TITLE, Display, Program, Timeout, wait_for  # noqa: E402

# The stage of the simulated board: X base 200, Y base 100, Z base 80, pins buried at 30; the
# head's slit is 30 mm long and 2 mm wide. This scan box gives five rows at X 237.50 .. 137.50,
# each from Y 142.00 to 58.00, at Z 77.30.
WORKED_EXAMPLE = """[metadata]
steps=1

[step1]
CYCLES=2
GAP=2
MFC1=10.00
MFC2=2.00
MFC3=0.00
MFC4=0.00
OVERLAP=5
PWR=300
SPEED=20
THICKNESS=0.7
TUNER1=45
TUNER2=50
XMAX=-50
XMIN=50
YMAX=-40
YMIN=40
"""

SETPOINTS = ["$410110.00%", "$410202.00%", "$410300.00%", "$410400.00%", "$420300%", "$430045%"]

display = None


def setUpModule():
    global display
    display = Display()


def tearDownModule():
    display.close()


def write_recipe(name, contents=WORKED_EXAMPLE):
    os.makedirs(RECIPES, exist_ok=True)
    path = os.path.join(RECIPES, name)
    with open(path, "w") as f:
        f.write(contents)
    return path


def sweeping(commands):
    """A row's sweep has gone out: its speed and then its Y move."""
    if "$B40120.00%" not in commands:
        return False
    return any(c.startswith("$B601") for c in commands[commands.index("$B40120.00%") + 1:])


class ProgramTest(unittest.TestCase):
    settings = ()
    sim_args = ()

    def setUp(self):
        self.program = Program(display, self.settings, self.sim_args)
        self.addCleanup(self.close_program)

    def close_program(self):
        self.program.close()

    def wait_for_window(self, timeout=20):
        try:
            wait_for("the main window on the screen", self.program.window_mapped, timeout)
        except AssertionError as error:
            raise AssertionError("%s\n%s" % (error, self.program.diagnosis())) from None
        return self.program.main()

    def open_recipe(self, path):
        p = self.program
        p.click_button(p.main(), "Load")
        p.choose_file("Open Recipe File", path)

    def no_command_refused(self):
        refused = [text for _, text in self.program.log() if text.startswith("Command not sent")]
        self.assertEqual(refused, [])


class StartUp(ProgramTest):
    settings = ("AUTO_INIT=0",)

    def test_window_replaces_the_splash_at_the_first_poll(self):
        p = self.program
        self.wait_for_window()
        mapped = time.time()
        started = wait_for("the program's first log line", lambda: p.logged("Current application version"), 10)[0]
        print("window mapped %.2f s after scripts/run, %.2f s after the program started"
              % (mapped - p.started, mapped - started))
        self.assertLess(mapped - started, 4.0)
        # The splash is gone and the heartbeat runs on: polls keep coming, twice a second.
        wait_for("the splash to close", lambda: p.viewable_windows() == [TITLE], 2)
        polls_then = p.commands().count("$91%")
        time.sleep(2.0)
        self.assertGreaterEqual(p.commands().count("$91%"), polls_then + 3)
        self.assertTrue(p.window_mapped())

    def test_passwords_and_the_recipe_tab(self):
        p = self.program
        main = self.wait_for_window()
        recipe_tab = p.find(main, "page tab", "Recipe")

        # Operator level: a click on the Recipe tab does not open it; the engineer page stays.
        time.sleep(0.5)   # operator mode is set just after the window first shows
        p.click(recipe_tab)
        time.sleep(0.5)
        self.assertTrue(p.find_all(main, "push button", "Thickness"))
        self.assertEqual(p.find_all(main, "label", "Recipe Editor"), [])

        # A wrong password: the box says so and the level stays.
        p.log_on("Tarvex")
        self.assertIn("Incorrect password", p.acknowledge("Error"))
        self.assertEqual(p.main().name, TITLE)

        # The right one: engineer mode, and the Recipe tab opens.
        p.log_on("tarvex")
        main = p.window(TITLE + "      ENGINEER MODE")
        p.click(p.find(main, "page tab", "Recipe"))
        wait_for("the recipe editor", lambda: p.find_all(main, "label", "Recipe Editor"), 5)
        self.assertEqual(p.find_all(main, "push button", "Thickness"), [])
        # Start, Stop and Reset stay in view above the tabs, on the recipe editor too.
        for name in ("Start", "Stop", "Reset"):
            self.assertTrue(p.find_all(main, "push button", name), name)


class InitialisedStage(ProgramTest):
    settings = ("AUTO_INIT=1",)

    def test_window_appears_when_the_stage_is_initialised(self):
        p = self.program
        first_seen = None
        deadline = time.time() + 30
        while time.time() < deadline and first_seen is None:
            if p.window_mapped():
                first_seen = time.time()
            time.sleep(0.05)
        self.assertIsNotNone(first_seen, "the window never appeared")
        initialised = p.logged("Stage Initialized")
        self.assertTrue(initialised, "the window came up before the stage was initialised")
        print("window mapped %.2f s after \"Stage Initialized\"" % (first_seen - initialised[0]))
        self.assertGreaterEqual(first_seen, initialised[0] - 0.05)
        self.assertLess(first_seen - initialised[0], 2.0)

    def test_recipe_from_the_open_dialog_reaches_the_board(self):
        p = self.program
        self.wait_for_window()
        path = write_recipe("program-tier.rcp")
        mark = len(p.commands())
        self.open_recipe(path)
        wait_for("the recipe's setpoints on the line",
                 lambda: all(c in p.commands()[mark:] for c in SETPOINTS), 15)
        self.assertEqual(p.text_of(p.find(p.main(), "label", "program-tier")), "program-tier")
        self.no_command_refused()

    def test_recipe_opened_while_the_board_answers_late(self):
        p = self.program
        self.wait_for_window()
        wait_for("the stage initialised", lambda: p.logged("Stage Initialized"), 20)
        path = write_recipe("late-board.rcp")
        p.board("late 2000")
        wait_for("a late answer", lambda: any(d == "RX" for _, d, _ in p.trace()[-1:]), 10)
        mark = len(p.commands())
        self.open_recipe(path)
        wait_for("the recipe's setpoints on the line, each after the answer before it",
                 lambda: all(c in p.commands()[mark:] for c in SETPOINTS), 90)
        p.board("answer")
        self.no_command_refused()
        # One exchange at a time: every command's answer came before the next command.
        directions = [d for _, d, _ in p.trace() if d in ("RX", "TX")]
        pairs = "".join("r" if d == "RX" else "t" for d in directions)
        self.assertNotIn("rr", pairs)

    def test_save_as_then_save(self):
        p = self.program
        self.wait_for_window()
        opened = write_recipe("to-save.rcp")
        other = os.path.join(RECIPES, "saved-as.rcp")
        if os.path.exists(other):
            os.remove(other)
        self.open_recipe(opened)
        wait_for("the recipe opened", lambda: p.logged("Recipe opened: " + opened), 10)
        # Writing recipe files is for engineers.
        save_as = p.find(p.main(), "push button", "Save As")
        self.assertFalse(p.is_enabled(save_as))
        p.log_on("tarvex")
        wait_for("Save As enabled", lambda: p.is_enabled(save_as), 10)
        p.click_button(p.main(), "Save As")
        p.choose_file("Save Recipe", other)
        wait_for("the Save As line", lambda: any(("saved file: " + other) in line for line in p.status_lines()), 10)
        self.assertTrue(os.path.exists(other))
        # The operators of a tool share its recipes through its group: another one can save over it.
        self.assertTrue(os.stat(other).st_mode & stat.S_IWGRP, oct(os.stat(other).st_mode))
        # Save now writes to the file saved as, whose name the window shows.
        before = os.path.getmtime(other)
        opened_before = open(opened).read()
        time.sleep(1.1)
        p.click_button(p.main(), "Save")
        wait_for("the Save line",
                 lambda: sum(("saved file: " + other) in line for line in p.status_lines()) == 2, 10)
        self.assertGreater(os.path.getmtime(other), before)
        self.assertEqual(open(opened).read(), opened_before)
        self.assertTrue(p.find_all(p.main(), "label", "saved-as"))


class RecipeRun(ProgramTest):
    settings = ("AUTO_INIT=1",)
    sim_args = ("--time-scale", "10")

    def open_doors_during_a_sweep(self, recipe, button):
        """The worked example started with button; the doors opened once a row's sweep is out.
        Returns how many commands had gone out before the doors opened."""
        p = self.program
        self.wait_for_window()
        wait_for("the stage initialised", lambda: p.logged("Stage Initialized"), 20)
        self.open_recipe(write_recipe(recipe))
        wait_for("the recipe's setpoints on the line", lambda: all(c in p.commands() for c in SETPOINTS), 15)
        p.click_button(p.main(), button)
        wait_for("a row being swept", lambda: sweeping(p.commands()), 60, 0.02)
        mark = len(p.commands())
        p.board("door open")
        return mark

    def test_start_runs_the_worked_example_to_its_end(self):
        p = self.program
        self.wait_for_window()
        wait_for("the stage initialised", lambda: p.logged("Stage Initialized"), 20)
        path = write_recipe("worked-example.rcp")
        self.open_recipe(path)
        wait_for("the recipe's setpoints on the line", lambda: all(c in p.commands() for c in SETPOINTS), 15)
        mark = len(p.commands())
        p.click_button(p.main(), "Start")
        wait_for("Scanning Completed", lambda: any("Scanning Completed" in line for line in p.status_lines()), 240, 0.5)
        sent = p.commands()[mark:]
        on, off = sent.index("$8701%"), sent.index("$8700%")
        self.assertLess(on, off)
        rows = [c for c in sent if c.startswith("$B600")]
        self.assertEqual(rows[:5], ["$B600237.50%", "$B600212.50%", "$B600187.50%", "$B600162.50%", "$B600137.50%"])
        self.assertEqual(sent.count("$B601142.00%"), 10)          # two cycles of five rows
        self.assertEqual(sent.count("$B60158.00%"), 10)
        self.assertEqual(sent.count("$B40120.00%"), 10)           # each sweep at 20 mm/s
        self.assertIn("$B60277.30%", sent)
        self.assertTrue(any("Scan Cycle #2 of 2 Traversal #5 of 5" in line for line in p.status_lines()))
        self.no_command_refused()

    def test_doors_opened_during_a_row_sweep_end_the_run(self):
        p = self.program
        mark = self.open_doors_during_a_sweep("doors-open.rcp", "Start")

        # The board aborts with its door code: said on the banner, no box holds the window.
        wait_for("the door abort on the banner", lambda: p.banner_says("ABORT: DOOR OPENED"), 10)
        wait_for("the run reported aborted", lambda: any("Scan aborted: doors open" in l for l in p.status_lines()), 10)
        p.let_cycles_pass(4)
        after = p.commands()[mark:]
        self.assertIn("$8700%", after)
        moves = [c for c in after if c.startswith(("$B60", "$B40", "$B602"))]
        self.assertEqual(moves, [], "moves with the doors open")
        self.assertNotIn("$8701%", after)

        # Doors closed: nothing moves until Reset; then the stage is initialised again and sent
        # home, once; the scan does not resume.
        p.board("door closed")
        wait_for("the banner asking for Reset", lambda: p.banner_says("Doors closed: press Reset"), 10)
        p.let_cycles_pass(4)
        self.assertNotIn("$B500%", p.commands()[mark:])
        p.click_button(p.main(), "Reset")
        wait_for("homing complete", lambda: any("Homing Complete" in l for l in p.status_lines()), 60, 0.2)
        after = p.commands()[mark:]
        reinit = after.index("$B500%")
        self.assertEqual([c for c in after[:reinit] if c.startswith(("$B60", "$B40"))], [])
        self.assertNotIn("$B40120.00%", after)     # no row swept again
        self.assertNotIn("$8701%", after)
        p.let_cycles_pass(4)
        self.assertNotIn("$B40120.00%", p.commands()[mark:])
        self.assertFalse(any("Scanning Completed" in l for l in p.status_lines()))

    def test_doors_opened_during_a_dry_run_stop_every_move(self):
        # Without the plasma the board raises no door abort: the doors are seen in the stage's
        # status only. No move may follow the doors opening.
        p = self.program
        mark = self.open_doors_during_a_sweep("dry-run.rcp", "Run Stage")
        wait_for("the doors on the banner", lambda: p.banner_says("Door opened while stage was moving"), 10)
        wait_for("the run reported aborted", lambda: any("Scan aborted: doors open" in l for l in p.status_lines()), 10)
        p.let_cycles_pass(4)
        moves = [c for c in p.commands()[mark:] if c.startswith(("$B60", "$B40"))]
        self.assertEqual(moves, [], "moves after the doors opened")
        self.assertNotIn("$8701%", p.commands()[mark:])
        p.board("door closed")
        p.let_cycles_pass(4)
        self.assertNotIn("$B500%", p.commands()[mark:])
        p.click_button(p.main(), "Reset")
        wait_for("homing complete", lambda: any("Homing Complete" in l for l in p.status_lines()), 60, 0.2)
        after = p.commands()[mark:]
        self.assertEqual([c for c in after[:after.index("$B500%")] if c.startswith(("$B60", "$B40"))], [])
        self.assertNotIn("$B40120.00%", after)

    def test_an_abort_in_the_last_row_ends_the_run_as_failed(self):
        # The board halts the axes for its abort; the halted stage is not taken as arrived: nothing
        # more moves, and the run that did not finish is not "Scanning Completed".
        p = self.program
        self.wait_for_window()
        wait_for("the stage initialised", lambda: p.logged("Stage Initialized"), 20)
        self.open_recipe(write_recipe("last-row.rcp"))
        wait_for("the recipe's setpoints on the line", lambda: all(c in p.commands() for c in SETPOINTS), 15)
        p.click_button(p.main(), "Start")
        # The worked example sweeps ten rows (two cycles of five): the abort comes in the tenth.
        wait_for("the last row's sweep", lambda: p.commands().count("$B60158.00%") == 10, 120, 0.02)
        mark = len(p.commands())
        p.board("abort 3")
        wait_for("the abort on the banner", lambda: p.banner_says("MFC_1 Low Flow"), 10)
        wait_for("the run reported aborted",
                 lambda: any("Scan aborted: abort 3 (MFC_1 Low Flow)" in l for l in p.status_lines()), 10)
        p.let_cycles_pass(4)
        after = p.commands()[mark:]
        self.assertIn("$8700%", after)
        self.assertIn("$B3%", after)
        self.assertEqual([c for c in after if c.startswith(("$B60", "$B40", "$B50"))], [], "moves after the abort")
        self.assertFalse(any("Scanning Completed" in l for l in p.status_lines()))
        self.assertTrue(p.logged("Run ended without completing (abort 3 (MFC_1 Low Flow))"))
        # Reset is refused while the abort stands, with its reason.
        p.click_button(p.main(), "Reset")
        wait_for("Reset refused", lambda: any("Not started: abort 3 (MFC_1 Low Flow)" in l for l in p.status_lines()), 10)
        self.assertNotIn("$B500%", p.commands()[mark:])

    def test_a_laser_trip_stands_until_the_operator_clears_it(self):
        p = self.program
        self.wait_for_window()
        wait_for("the stage initialised", lambda: p.logged("Stage Initialized"), 20)
        clear = p.find(p.main(), "push button", "Clear Fault")
        self.assertFalse(p.is_enabled(clear))
        p.board("laser z")
        wait_for("Clear Fault enabled", lambda: p.is_enabled(clear), 10)
        p.board("laser clear")
        mark = len(p.commands())
        p.click_button(p.main(), "Reset")
        wait_for("Reset refused", lambda: any(
            "Not started: laser sensor tripped on Z (check the substrate, then Clear Fault)" in l
            for l in p.status_lines()), 10)
        p.click(clear)
        box = p.window("Clear Fault", 10)
        # The box's texts reach the accessibility tree a moment after the box itself.
        wait_for("the box names the trip", lambda: any(
            "Laser sensor tripped on Z" in p.text_of(label) for label in p.find_all(box, "label")), 10)
        p.click_button(box, "Clear Fault")
        wait_for("the trip reset on the board", lambda: "$BA00%" in p.commands()[mark:], 10)
        wait_for("Clear Fault disabled", lambda: not p.is_enabled(clear), 10)
        self.assertNotIn("$B500%", p.commands()[mark:])
        p.click_button(p.main(), "Reset")
        wait_for("the stage initialised again", lambda: "$B500%" in p.commands()[mark:], 10)


MOVES = ("$B40", "$B50", "$B60", "$8701%")


def moves_or_light(commands):
    """What would move the stage or light the plasma."""
    return [c for c in commands if c.startswith(MOVES)]


class WorkedRun(ProgramTest):
    """A program whose stage is initialised, with the worked example ready to run."""
    settings = ("AUTO_INIT=1",)
    sim_args = ("--time-scale", "10")

    def ready(self, name):
        p = self.program
        self.wait_for_window()
        wait_for("the stage initialised", lambda: p.logged("Stage Initialized"), 20)
        self.open_recipe(write_recipe(name))
        wait_for("the recipe's setpoints on the line", lambda: all(c in p.commands() for c in SETPOINTS), 15)

    def start_run(self, name):
        p = self.program
        self.ready(name)
        p.click_button(p.main(), "Start")
        wait_for("a row being swept", lambda: sweeping(p.commands()), 60, 0.02)
        return len(p.trace())

    def assert_stopped_before_the_end(self, mark):
        """Plasma off and the stage stopped went out, each answered, before the program ended."""
        after = [(d, t) for _, d, t in self.program.trace()[mark:]]
        for command in ("$8700%", "$B3%"):
            self.assertIn(("RX", command), after)
            sent = after.index(("RX", command))
            self.assertIn(("TX", command[:-1] + "#"), after[sent:], "%s not answered: %s" % (command, after))
        record = self.program.last_run()
        self.assertFalse(record["completed"])
        self.assertEqual(record["reason"], "program closed")


class SafeClose(WorkedRun):
    def test_closing_the_window_during_a_run_stops_it_first(self):
        p = self.program
        mark = self.start_run("closing.rcp")
        p.close_window()
        # On a loaded machine the question can take its time to reach the accessibility bus: the
        # window's close pressed again meanwhile, as an operator would, brings the same one forward.
        box = None
        for _ in range(3):
            try:
                box = p.window("Close", 8)
                break
            except Timeout:
                p.close_window()
        self.assertIsNotNone(box, "no question: the close %s reach the program"
                             % ("did" if p.logged("Close asked during a run") else "did not"))
        self.assertIn("A run is in progress. Stop it and close?", [p.text_of(l) for l in p.find_all(box, "label")])
        p.click_button(box, "Yes")
        wait_for("the program ended", lambda: not p.running(), 30)
        self.assert_stopped_before_the_end(mark)

    def test_a_termination_signal_during_a_run_stops_it_first(self):
        p = self.program
        mark = self.start_run("terminated.rcp")
        os.kill(p.program_pid(), signal.SIGTERM)   # a log-out, the panel PC shutting down
        wait_for("the program ended", lambda: not p.running(), 30)
        self.assert_stopped_before_the_end(mark)
        self.assertTrue(p.logged("Termination signal 15: closing"))


# When something goes wrong: the hazard, how it comes and goes (board control lines; "Clear Fault"
# is the operator's), what the banner says while it stands, and whether it meets a run.
HAZARDS = [
    ("emergency stop", "estop on", ["estop off"], "ESTOP ACTIVE", False),
    ("doors during a run", "door open", ["door closed"], "ABORT: DOOR OPENED", True),
    ("abort 13", "abort 13", ["abort 0"], "Head Too Hot", False),
    ("laser trip", "laser z", ["laser clear", "Clear Fault"], "Laser sensor tripped on Z", False),
    ("link lost", "silent", ["answer"], "Board not answering", False),
]


class WhenSomethingGoesWrong(WorkedRun):
    def hazard(self, name, comes, goes, says, during_a_run):
        p = self.program
        if during_a_run:
            self.start_run("hazard.rcp")
        else:
            self.ready("hazard.rcp")
        mark = len(p.commands())
        p.board(comes)
        # What the banner says, and the tower: red (where the board can still be told).
        wait_for("the banner saying %r" % says, lambda: p.banner_says(says), 15)
        if comes != "silent":
            wait_for("the tower red", lambda: p.towers()[-1:] == ["$CB01%"], 5)
        for line in goes:
            if line == "Clear Fault":
                clear = p.find(p.main(), "push button", "Clear Fault")
                wait_for("Clear Fault enabled", lambda: p.is_enabled(clear), 10)
                p.click(clear)
                p.click_button(p.window("Clear Fault", 10), "Clear Fault")
                wait_for("the trip reset on the board", lambda: "$BA00%" in p.commands()[mark:], 10)
            else:
                p.board(line)
        if comes == "silent":
            wait_for("the line open again", lambda: p.logged("The board's line is open again"), 20)
        wait_for("the banner asking for Reset", lambda: p.banner_says("press Reset") or p.banner_says("Press Reset"), 20)
        # Gone, but nothing moves or lights, and the tower is not green, before Reset.
        p.let_cycles_pass(6)
        after = p.commands()[mark:]
        self.assertEqual(moves_or_light(after), [], "moved or lit before Reset")
        self.assertNotIn("$B500%", after)
        towers = [c for c in after if c.startswith("$CB0")]
        # From the cycle that saw it (a cycle already under way may still have said green).
        seen = towers.index("$CB01%") if "$CB01%" in towers else 0
        self.assertTrue(towers[seen:], "no tower command since the hazard")
        self.assertNotIn("$CB03%", towers[seen:], towers)
        # Reset: the stage initialised again (after the doors, sent to the load position too).
        reset = len(p.commands())
        p.click_button(p.main(), "Reset")
        wait_for("the stage initialised again", lambda: "$B500%" in p.commands()[reset:], 10)
        wait_for("Stage Initialized", lambda: len(p.logged("Stage Initialized")) >= 2, 30)
        if during_a_run:
            wait_for("homing complete", lambda: any("Homing Complete" in l for l in p.status_lines()), 60, 0.2)
        self.assertNotIn("$8701%", p.commands()[reset:])
        # Seen and dealt with: this one acknowledged on the banner, the rest (what earlier tests
        # left in the sandbox's record too) in the list; the tower goes green.
        acknowledge = p.find(p.main(), "push button", "Acknowledge", 5)
        if p.is_enabled(acknowledge):
            p.click(acknowledge)
        p.acknowledge_all()
        try:
            wait_for("nothing on the banner", lambda: p.banner_says("No alarm needs attention"), 10)
        except AssertionError as error:
            raise AssertionError("%s: %s" % (error, p.labels())) from None
        wait_for("the tower green", lambda: p.towers()[-1:] == ["$CB03%"], 10)
        self.assertTrue(p.running())


def _hazard_test(case):
    return lambda self: self.hazard(*case)


for _case in HAZARDS:
    setattr(WhenSomethingGoesWrong, "test_" + _case[0].replace(" ", "_"), _hazard_test(_case))


class BoardUnplugged(WorkedRun):
    def test_the_program_stays_and_runs_again_once_the_board_is_back(self):
        p = self.program
        self.ready("unplugged.rcp")
        p.unplug_board()
        wait_for("the lost link on the banner", lambda: p.banner_says("Board not answering"), 15)
        # Live values shown as unknown, never the last number.
        wait_for("stale values", lambda: "--" in p.labels(), 5)
        time.sleep(6)   # a reconnect or two that fail
        self.assertTrue(p.running())
        self.assertTrue(p.find_all(p.main(), "push button", "Reconnect"))
        p.plug_board_in(self.sim_args)
        wait_for("the line open again", lambda: p.logged("The board's line is open again"), 20)
        wait_for("the values current again", lambda: "--" not in p.labels(), 15)
        mark = len(p.commands())
        self.assertEqual(moves_or_light(p.commands()[mark:]), [])
        p.click_button(p.main(), "Reset")
        wait_for("the stage initialised again", lambda: len(p.logged("Stage Initialized")) >= 2, 30)
        # The recipe's setpoints went to the old board: opened again for this one.
        self.open_recipe(write_recipe("unplugged.rcp"))
        wait_for("the recipe's setpoints on the line", lambda: all(c in p.commands()[mark:] for c in SETPOINTS), 15)
        p.click_button(p.main(), "Start")
        wait_for("Scanning Completed", lambda: any("Scanning Completed" in l for l in p.status_lines()), 240, 0.5)


if __name__ == "__main__":
    unittest.main(verbosity=2, warnings="ignore")
