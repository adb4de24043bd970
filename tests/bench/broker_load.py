"""What a plant's tools ask of one broker: a mosquitto of its own on a free port, given the
message rate of 100 and of 1,000 tools (each one "Monitoring" message of the size the program
sends, about 1.1 kB, per second, QoS 0, over 20 connections), and one subscriber to everything:
the broker's CPU, what the subscriber received, and how late (median and 99th percentile).
A measurement to read, not a test (scripts/bench plant runs it after bench_plant).

    python3 tests/bench/broker_load.py [seconds per rate, 20]
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
CONNECTIONS = 20
PAYLOAD_BYTES = 1100


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return -1


def measure(port, broker_pid, tools):
    received, lateness, lock = [0], [], threading.Lock()

    def heard(client, userdata, m):
        sent = float(m.payload[:20].decode().strip())
        with lock:
            received[0] += 1
            lateness.append(time.time() - sent)

    sub = mqtt.Client(client_id="plant-view-%d" % tools)
    sub.on_message = heard
    sub.connect("127.0.0.1", port)
    sub.subscribe("opcua/json/data/#", qos=0)
    sub.loop_start()
    time.sleep(0.5)
    publishers = []
    for i in range(CONNECTIONS):
        c = mqtt.Client(client_id="tools-%d-%d" % (tools, i))
        c.connect("127.0.0.1", port)
        c.loop_start()
        publishers.append(c)
    per_connection = tools // CONNECTIONS
    filler = "x" * (PAYLOAD_BYTES - 20)
    stop = time.monotonic() + SECONDS
    cpu_from, sent = cpu_seconds(broker_pid), [0]

    def publish(c, index):
        next_at = time.monotonic()
        while next_at < stop:
            for t in range(per_connection):
                topic = "opcua/json/data/tool-%d-%d/Tarvex3/Monitoring" % (index, t)
                c.publish(topic, "%20.6f" % time.time() + filler, qos=0)
            sent[0] += per_connection
            next_at += 1.0
            time.sleep(max(0.0, next_at - time.monotonic()))

    threads = [threading.Thread(target=publish, args=(c, i)) for i, c in enumerate(publishers)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    time.sleep(1.0)
    elapsed = time.monotonic() - started
    cpu = cpu_seconds(broker_pid) - cpu_from
    for c in publishers:
        c.loop_stop()
        c.disconnect()
    sub.loop_stop()
    sub.disconnect()
    with lock:
        late = sorted(lateness)
    p = lambda q: late[min(len(late) - 1, int(q * len(late)))] * 1000 if late else float("nan")
    print("%5d tools: %6d messages/s sent, %6.1f %% received, %7.0f kB/s in, broker CPU %5.1f %%, "
          "resident %6d kB, late median %.1f ms, 99%% %.1f ms"
          % (tools, sent[0] / SECONDS, 100.0 * received[0] / max(1, sent[0]), sent[0] * PAYLOAD_BYTES / SECONDS / 1000,
             100 * cpu / elapsed, rss_kb(broker_pid), p(0.5), p(0.99)), flush=True)


def main():
    port = free_port()
    folder = tempfile.mkdtemp(prefix="tarvex-broker-load-")
    conf = os.path.join(folder, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\nuser root\npersistence false\n" % port)
    broker = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        for tools in (100, 1000):
            measure(port, broker.pid, tools)
    finally:
        broker.kill()
        broker.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
