"""Takes the README's pictures from the real program: scripts/run on a virtual display of its own,
driven through its window as an operator would (tests/program/tarvexui.py), a worked scan recipe run
against the board simulator.

    docs/engineer-run.png      the engineer tab during a run: the preview with the head on a row,
                               the progress and the time left
    docs/engineer-trends.png   the same run a little later, the trends page shown
    docs/banner-doors.png      the alarm banner as the doors opened during the run (the board's
                               door abort), the engineer tab under it
    docs/banner-doors-closed.png  the same once the doors are closed: the banner asks for Reset
    docs/alarms.png            the alarm list after the doors were opened during the run
    docs/banner-link.png       the banner with the board's line lost: values shown as unknown,
                               Reconnect offered
    docs/history.png           the run history with that run and a completed one
    docs/keypad.png            with TOUCH_KEYPAD=1, the MFC setpoint dialog with its keypad, a
                               value half entered on its keys
    docs/screen-1280x800.png, docs/screen-1366x768.png, docs/screen-1920x1080.png
                               the whole screen of a 10.1-inch panel, a 15.6-inch panel and a
                               21.5-inch monitor (PANEL_DPI 149, 100, 102) during the worked run

    scripts/screenshot [run] [keypad] [screens]   which pictures to retake (all when none is named)
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "program"))

import pyatspi  # noqa: E402
from tarvexui import RECIPES, ROOT, TITLE, Display, Program, wait_for  # noqa: E402

DOCS = os.path.join(ROOT, "docs")
WORKED = """[metadata]
steps=1

[step1]
XMIN=50
XMAX=-50
YMIN=40
YMAX=-40
THICKNESS=0.7
GAP=2
OVERLAP=5
SPEED=20
CYCLES=2
MFC1=10.00
MFC2=2.50
MFC3=0.00
MFC4=0.00
PWR=300
TUNER1=45
TUNER2=50
"""


def shoot(program, name, title=TITLE):
    """Writes the window titled title (the main window unless said) as docs/name."""
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True,
                            text=True, env=dict(os.environ, DISPLAY=program.display.name)).stdout.split()
    path = os.path.join(DOCS, name)
    subprocess.run(["import", "-display", program.display.name, "-window", window[0], path], check=True)
    print("wrote docs/" + name)


def select_tab(program, root, name):
    """Clicks the tab whose text is name, or starts with it ("Alarms (2)")."""
    def tab():
        tabs = [t for t in program.find_all(root, "page tab") if t.name == name or t.name.startswith(name + " (")]
        return tabs[0] if tabs else None
    program.click(wait_for("the %r tab" % name, tab, 10))
    time.sleep(0.5)


def start_worked_run(program):
    """Once the stage is initialised: an engineer logged on, the worked example opened and
    started. Returns the main window."""
    os.makedirs(RECIPES, exist_ok=True)
    recipe = os.path.join(RECIPES, "worked-example.rcp")
    with open(recipe, "w") as f:
        f.write(WORKED)
    wait_for("the main window", program.window_mapped, 30)
    wait_for("the stage initialised", lambda: program.logged("Stage Initialized"), 30)
    program.log_on("tarvex")
    wait_for("engineer level", lambda: program.has_window(TITLE + "      ENGINEER MODE"), 10)
    main_window = program.main()
    program.click_button(main_window, "Load")
    program.choose_file("Open Recipe File", recipe)
    wait_for("the recipe opened", lambda: program.logged("Recipe opened: " + recipe), 10)
    program.click_button(main_window, "Start")
    return main_window


def run_pictures():
    display = Display("1920x1200x24")
    program = Program(display, settings=("AUTO_INIT=1",))
    try:
        main_window = start_worked_run(program)
        wait_for("the scan on its third row", lambda: any("Traversal #3 of 5" in l for l in program.status_lines()), 120)
        time.sleep(1.5)
        shoot(program, "engineer-run.png")
        time.sleep(4)
        select_tab(program, main_window, "Trends")
        shoot(program, "engineer-trends.png")
        select_tab(program, main_window, "Preview")
        # The doors opened during the run: the board's abort ends it, said on the banner.
        program.board("door open")
        wait_for("the run ended", lambda: any("Scan aborted" in l for l in program.status_lines()), 10)
        wait_for("the banner", lambda: program.banner_says("ABORT: DOOR OPENED"), 10)
        time.sleep(1.5)
        shoot(program, "banner-doors.png")
        program.board("door closed")
        wait_for("the banner asking for Reset", lambda: program.banner_says("Doors closed: press Reset"), 10)
        time.sleep(1)
        shoot(program, "banner-doors-closed.png")
        program.click_button(main_window, "Reset")
        wait_for("homing complete", lambda: any("Homing Complete" in l for l in program.status_lines()), 60)
        select_tab(program, main_window, "Alarms")
        shoot(program, "alarms.png")
        select_tab(program, main_window, "Engineer")
        # A second run, to its end: the history holds both.
        program.click_button(main_window, "Start")
        wait_for("the run completed", lambda: any("Scanning Completed" in l for l in program.status_lines()), 240)
        time.sleep(1.5)
        select_tab(program, main_window, "History")
        shoot(program, "history.png")
        select_tab(program, main_window, "Engineer")
        # The board stops answering: the line is given up and tried again.
        program.board("silent")
        wait_for("the lost link on the banner", lambda: program.banner_says("Board not answering"), 15)
        time.sleep(1.5)
        shoot(program, "banner-link.png")
        program.board("answer")
    finally:
        program.close()
        display.close()


def keypad_picture():
    display = Display("1920x1200x24")
    program = Program(display, settings=("AUTO_INIT=0", "TOUCH_KEYPAD=1"))
    try:
        wait_for("the main window", program.window_mapped, 30)
        program.log_on("tarvex")
        wait_for("engineer level", lambda: program.has_window(TITLE + "      ENGINEER MODE"), 10)
        main_window = program.main()
        # The first gas line's flow button carries its label (MFC_LABEL_1, "Ar" from scripts/run).
        program.click_button(main_window, "Ar")
        dialog = program.window("MFC Setpoint")
        for key in "12.5":
            program.click_button(dialog, key)
        field = program.find(dialog, "text")
        wait_for("the keys' value in the field", lambda: program.text_of(field) == "12.5", 5)
        time.sleep(0.5)
        shoot(program, "keypad.png", "MFC Setpoint")
        program.click_button(dialog, "Cancel")
        wait_for("the dialog closed", lambda: not program.has_window("MFC Setpoint"), 5)
    finally:
        program.close()
        display.close()


def screen_pictures():
    for size, dpi in (("1280x800", 149), ("1366x768", 100), ("1920x1080", 102)):
        display = Display(size + "x24")
        program = Program(display, settings=("AUTO_INIT=1", "PANEL_DPI=%d" % dpi))
        try:
            main_window = start_worked_run(program)
            # What earlier pictures left on the banner (the silenced board's alarm) seen first.
            program.acknowledge_all()
            wait_for("nothing on the banner", lambda: program.banner_says("No alarm needs attention"), 10)
            wait_for("the scan on its second row", lambda: any("Traversal #2 of 5" in l for l in program.status_lines()),
                     120)
            time.sleep(1.5)
            path = os.path.join(DOCS, "screen-%s.png" % size)
            subprocess.run(["import", "-display", display.name, "-window", "root", path], check=True)
            print("wrote docs/screen-%s.png" % size)
            program.click_button(main_window, "Stop")
        finally:
            program.close()
            display.close()


PICTURES = {"run": run_pictures, "keypad": keypad_picture, "screens": screen_pictures}


def main():
    os.makedirs(DOCS, exist_ok=True)
    wanted = sys.argv[1:] or list(PICTURES)
    unknown = [name for name in wanted if name not in PICTURES]
    if unknown:
        sys.exit("usage: scripts/screenshot [run] [keypad] [screens]")
    for name in wanted:
        PICTURES[name]()


if __name__ == "__main__":
    main()
