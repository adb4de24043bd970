"""The tool in the plant: the real program, as scripts/run starts it, publishing to a real mosquitto
on a free localhost port, heard by a subscriber of its own (paho, sharing nothing with the program)
that checks every message against docs/plant/messages.schema.json. Faults: the broker absent at the
start, killed during a run and back 30 s later, the program killed while records wait.

    tests/program/session tests/program/test_plant.py [Class.test]
"""

import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import jsonschema
import paho.mqtt.client as mqtt

sys.path.insert(0, os.path.dirname(__file__))
import test_program as tier  # noqa: E402  the program tier's helpers; its tests are not run here
from tarvexui import ROOT, SANDBOX, HISTORY, Display, wait_for  # noqa: E402

SCHEMA = json.load(open(os.path.join(ROOT, "docs", "plant", "messages.schema.json")))
TOOL = "tool-7"
PREFIX = "opcua/json/data/%s/Tarvex3/" % TOOL
OUTBOX = os.path.join(SANDBOX, "plant")
BATCH = "LOT-2027-0042"

display = None


def setUpModule():
    global display
    display = Display()
    tier.display = display


def tearDownModule():
    display.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """A mosquitto of the test's own on a free port; sessions kept over a restart (saved every second)."""

    def __init__(self):
        self.port = free_port()
        self.dir = tempfile.mkdtemp(prefix="tarvex-broker-")
        self.conf = os.path.join(self.dir, "mosquitto.conf")
        with open(self.conf, "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\nuser root\npersistence true\n"
                    "persistence_location %s/\nautosave_interval 1\n" % (self.port, self.dir))
        self.process = None

    def start(self):
        self.process = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

        def taking():
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return True
            except OSError:
                return False
        wait_for("the broker taking connections", taking, 10)

    def save(self):
        """The sessions on the disk now, as the autosave puts them (the plant's subscription among them)."""
        db = os.path.join(self.dir, "mosquitto.db")
        before = os.stat(db).st_mtime_ns if os.path.exists(db) else 0
        self.process.send_signal(signal.SIGUSR1)
        wait_for("the broker's sessions saved", lambda: os.path.exists(db) and os.stat(db).st_mtime_ns != before, 5)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)

    def close(self):
        self.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


class Plant:
    """The plant's subscriber: a session of its own (kept by the broker while either is away), every
    message of the tool's topics checked against the schema as it comes."""

    def __init__(self, port):
        self.messages = []      # (topic, message, retained), in the order heard
        self.invalid = []
        self.lock = threading.Lock()
        self.client = mqtt.Client(client_id="plant-view", clean_session=False)
        self.client.reconnect_delay_set(1, 2)
        self.client.on_connect = lambda c, u, f, rc: c.subscribe(PREFIX + "#", qos=1) if rc == 0 else None
        self.client.on_message = self.heard
        self.client.connect_async("127.0.0.1", port, keepalive=10)
        self.client.loop_start()

    def heard(self, client, userdata, m):
        try:
            message = json.loads(m.payload)
            jsonschema.validate(message, SCHEMA)
        except (ValueError, jsonschema.ValidationError) as error:
            with self.lock:
                self.invalid.append((m.topic, m.payload, str(error)[:500]))
            return
        with self.lock:
            self.messages.append((m.topic, message, bool(m.retain)))

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()

    def of(self, writer):
        """What the writer's topic brought, each message once (the broker may give one twice: QoS 1)."""
        seen, out = set(), []
        with self.lock:
            heard = list(self.messages)
        for topic, message, retained in heard:
            if topic != PREFIX + writer or message["MessageId"] in seen:
                continue
            seen.add(message["MessageId"])
            out.append(message["Messages"][0])
        return out

    def payloads(self, writer):
        return [m["Payload"] for m in self.of(writer)]

    def state(self):
        states = self.payloads("State")
        return states[-1]["MachineryItemState"] if states else None


OPS = {"raise": "Raised", "ack": "Acknowledged", "clear": "Cleared", "retext": "TextChanged"}


def journal_since(marks):
    """The alarm journal's lines written since marks (file -> size), as the plant should have them."""
    records = []
    for path in sorted(os.listdir(os.path.join(SANDBOX, "logs"))):
        if not (path.startswith("Alarms") and path.endswith(".log")):
            continue
        full = os.path.join(SANDBOX, "logs", path)
        with open(full, "rb") as f:
            f.seek(marks.get(full, 0))
            for line in f.read().decode().splitlines():
                if line.strip():
                    records.append(json.loads(line))
    return records


def journal_marks():
    logs = os.path.join(SANDBOX, "logs")
    return {os.path.join(logs, p): os.path.getsize(os.path.join(logs, p))
            for p in os.listdir(logs) if p.startswith("Alarms")} if os.path.isdir(logs) else {}


def as_published(record):
    """A journal line as the Alarms payload carries it."""
    out = {"AlarmId": record["id"], "Change": OPS[record["op"]], "Time": record["at"]}
    if record["op"] == "raise":
        out.update({"Source": record["source"], "Text": record["text"], "Event": record["event"]})
    elif record["op"] == "ack":
        out["By"] = record["by"]
    elif record["op"] == "retext":
        out["Text"] = record["text"]
    return out


def runs_since(count):
    with open(HISTORY) as f:
        lines = [json.loads(l) for l in f.read().splitlines() if l.strip()]
    return lines[count:]


def history_count():
    if not os.path.exists(HISTORY):
        return 0
    with open(HISTORY) as f:
        return len([l for l in f.read().splitlines() if l.strip()])


def utc_ms(ms):
    return datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.") \
        + "%03dZ" % (ms % 1000)


class PlantRun(tier.WorkedRun):
    """The worked example's program, publishing to the test's broker."""
    batch = True

    def setUp(self):
        shutil.rmtree(OUTBOX, ignore_errors=True)
        self.broker = Broker()
        self.addCleanup(self.broker.close)
        self.settings = tier.WorkedRun.settings + (
            "MQTT_HOST=127.0.0.1", "MQTT_PORT=%d" % self.broker.port, "MQTT_CLIENT_ID=" + TOOL,
            "BATCH_ID=%d" % (1 if self.batch else 0))
        self.marks = journal_marks()
        self.runs_before = history_count()
        self.plant = None
        self.addCleanup(lambda: self.plant and self.plant.close())
        super().setUp()

    def subscribe(self):
        self.plant = Plant(self.broker.port)
        wait_for("the plant's subscription", lambda: self.plant.client.is_connected(), 10)

    def plant_status(self):
        return [l for l in self.program.labels() if "Plant: " in l]

    def run_with_batch(self, name):
        p = self.program
        self.ready(name)
        p.click_button(p.main(), "Start")
        p.window("Batch ID", 10)
        p.type_text(BATCH)
        p.key("Return")
        wait_for("a row being swept", lambda: tier.sweeping(p.commands()), 60, 0.02)

    def wait_for_run_end(self):
        wait_for("Scanning Completed", lambda: any("Scanning Completed" in l for l in self.program.status_lines()),
                 240, 0.5)

    def assert_every_record_delivered(self, alarms_at_least, runs, timeout=60):
        """Every alarm change and every run the tool recorded since the test began, as recorded, in order."""
        expected_alarms = [as_published(r) for r in journal_since(self.marks)]
        expected_runs = runs_since(self.runs_before)
        self.assertGreaterEqual(len(expected_alarms), alarms_at_least)
        self.assertEqual(len(expected_runs), runs)

        def all_in():
            return len(self.plant.of("Alarms")) >= len(expected_alarms) and \
                len(self.plant.of("Runs")) >= len(expected_runs)
        wait_for("every record at the plant (%d alarm changes, %d runs)" % (len(expected_alarms), len(expected_runs)),
                 all_in, timeout, 0.2)
        self.assertEqual(self.plant.invalid, [])
        # Each writer's own sequence, without a gap: what the plant checks to know nothing was lost.
        for writer in ("Alarms", "Runs"):
            numbers = [m["SequenceNumber"] for m in self.plant.of(writer)]
            self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))) if numbers else [], writer)
        alarms = [{k: v for k, v in a.items() if k != "Priority"} for a in self.plant.payloads("Alarms")]
        # An alarm cleared at the program's start (left active by an earlier session) is in both.
        self.assertEqual(alarms[-len(expected_alarms):] if expected_alarms else [], expected_alarms)
        runs = self.plant.payloads("Runs")[-len(expected_runs):] if expected_runs else []
        self.assertEqual([(r["Recipe"], r["RecipeSha256"], r["BatchId"], r["Started"], r["Ended"], r["Result"],
                           r["StartedBy"]) for r in runs],
                         [(e["recipe"], e["sha256"], e.get("batch", ""), utc_ms(int(e["started"])),
                           utc_ms(int(e["ended"])), "completed" if e["completed"] else "aborted", e.get("by", ""))
                          for e in expected_runs])
        # The outbox is empty once the broker has each.
        wait_for("the outbox emptied", lambda: "records wait" not in " ".join(self.plant_status())
                 and "record waits" not in " ".join(self.plant_status()), 20)
        return runs

    def fleet(self):
        return subprocess.run([os.path.join(ROOT, "scripts", "tarvex3-fleet"), "--host", "127.0.0.1", "--port",
                               str(self.broker.port), "--wait", "1"], capture_output=True, text=True, timeout=30).stdout


class BrokerFaults(PlantRun):
    def test_a_broker_absent_at_the_start_gets_every_record_once_it_is_there(self):
        p = self.program
        self.run_with_batch("plant-absent.rcp")
        wait_for("the status bar saying the broker is away",
                 lambda: any("Plant: broker away since" in l for l in self.plant_status()), 20)
        p.board("estop on")   # an alarm while the broker is away
        wait_for("the banner saying ESTOP ACTIVE", lambda: p.banner_says("ESTOP ACTIVE"), 15)
        p.board("estop off")
        p.acknowledge_all()
        wait_for("the run's end", lambda: history_count() > self.runs_before, 120)
        wait_for("records waiting", lambda: any("wait" in l for l in self.plant_status()), 10)
        self.broker.start()
        self.subscribe()
        # The emergency stop raised, cleared and acknowledged; the run it ended.
        runs = self.assert_every_record_delivered(3, 1)
        self.assertEqual(runs[-1]["BatchId"], BATCH)
        wait_for("the status bar saying connected", lambda: any(l.startswith("Plant: connected") for l in self.plant_status()), 20)
        # The state as it is, retained: the tool is there and idle.
        wait_for("the state at the plant", lambda: self.plant.state() == "NotExecuting", 20)
        table = self.fleet()
        print(table)
        self.assertIn(TOOL, table)
        self.assertIn("NotExecuting", table)
        self.assertIn("batch " + BATCH, table)

    def test_a_broker_killed_during_a_run_and_back_30_s_later_misses_nothing(self):
        p = self.program
        self.broker.start()
        self.subscribe()
        wait_for("the status bar saying connected", lambda: any(l.startswith("Plant: connected") for l in self.plant_status()), 20)
        self.run_with_batch("plant-killed.rcp")
        wait_for("the run at the plant", lambda: self.plant.state() == "Executing", 20)
        self.assertEqual(self.plant.payloads("State")[-1]["tarvex:BatchId"], BATCH)
        wait_for("values while it runs", lambda: any((v.get("PlasmaJet/PlasmaJetPower") or 0) > 0
                                                    for v in self.plant.payloads("Monitoring")), 20)
        self.broker.save()
        self.broker.kill()
        killed = time.monotonic()
        p.board("estop on")
        wait_for("the banner saying ESTOP ACTIVE", lambda: p.banner_says("ESTOP ACTIVE"), 15)
        p.board("estop off")
        p.acknowledge_all()
        wait_for("the status bar saying the broker is away",
                 lambda: any("Plant: broker away since" in l for l in self.plant_status()), 20)
        self.assertTrue(p.running())
        time.sleep(max(0.0, 30 - (time.monotonic() - killed)))
        self.broker.start()
        self.assert_every_record_delivered(3, 1, 90)
        wait_for("the state at the plant", lambda: self.plant.state() in ("NotExecuting", "OutOfService"), 30)


class ProgramKilled(PlantRun):
    batch = False

    def test_records_waiting_when_the_program_is_killed_are_delivered_after_its_restart(self):
        p = self.program
        self.wait_for_window()
        wait_for("the stage initialised", lambda: p.logged("Stage Initialized"), 20)
        p.board("estop on")
        wait_for("the banner saying ESTOP ACTIVE", lambda: p.banner_says("ESTOP ACTIVE"), 15)
        p.board("estop off")
        wait_for("records waiting", lambda: any("wait" in l for l in self.plant_status()), 10)
        os.kill(p.program_pid(), signal.SIGKILL)
        wait_for("the program gone", lambda: not p.running(), 10)
        waiting = open(os.path.join(OUTBOX, "outbox.jsonl")).read()
        self.assertIn("Alarms", waiting)
        p.close()
        self.broker.start()
        self.subscribe()
        # Started again: what waited goes out first, then the tool's state.
        self.program = tier.Program(display, self.settings, self.sim_args)
        self.wait_for_window()
        self.assert_every_record_delivered(2, 0)
        wait_for("the state at the plant", lambda: self.plant.state() is not None, 20)
        # Killed while connected: the broker's last will says the tool is not available.
        os.kill(self.program.program_pid(), signal.SIGKILL)
        wait_for("the last will at the plant", lambda: self.plant.state() == "NotAvailable", 20)
        self.assertEqual(self.plant.payloads("State")[-1]["tarvex:Reason"], "the tool vanished from the broker")


if __name__ == "__main__":
    unittest.main(verbosity=2, warnings="ignore")
