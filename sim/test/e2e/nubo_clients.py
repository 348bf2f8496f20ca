#!/usr/bin/python3
"""HORA's NuBo services end to end: the simulated vehicle (the real HORA
composition with simulated peers and a fake service registry) and real
clients: curl for HTTP, the Debian websockets library for WebSocket.

Usage: nubo_clients.py <hora_sim binary> <scenario>
Scenarios: read, write, subscribe, lifecycle, browser (headless Chromium,
a page from another origin). Every wait is bounded; HORA's
NuBo services and the fake registry listen on [::1] and free ports.
"""
import asyncio
import json
import os
import queue
import random
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

try:
    import websockets
except ImportError:
    sys.exit("FAIL: the Python module 'websockets' is missing (Debian package python3-websockets)")
if shutil.which("curl") is None:
    sys.exit("FAIL: curl is missing (Debian package curl)")

UTC_ID = "24d98eca-f010-4914-b4b9-ea97355f9293"
CUSTOMER_ID = "a1a63501-48bd-4895-94a6-1f0c8e67c9ce"
SETTINGS_ID = "2864b44c-3dde-4a84-86b9-fa7c905c0333"
RESET_ID = "be0869be-4535-4a9b-ad73-2b92442df644"
# The longest wait for anything on a loaded machine.
WAIT = 20

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def free_port():
    """A loopback port nothing listens on now, for hora_sim to bind later.
    Taken below the kernel's ephemeral range (32768 and up), where no port
    the kernel hands to other tests' listeners or connections meanwhile can
    take it away."""
    for _ in range(50):
        port = random.randint(20000, 31999)
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            try:
                s.bind(("::1", port))
                return port
            except OSError:
                pass
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
        s.bind(("::1", 0))
        return s.getsockname()[1]


class Vehicle:
    """hora_sim with HORA's NuBo services and the fake registry on free
    ports; its output lines are read on a thread of their own."""

    def __init__(self, binary):
        self.port = free_port()
        # HORA registers with the vehicle's fake registry, on a free port.
        env = dict(os.environ, HORA_LOG_LEVEL="2", HORA_NUBO_PORT=str(self.port))
        env.pop("HORA_NUBO_REGISTRY_PORT", None)
        self.process = subprocess.Popen([binary], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.fresh = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait_line(lambda l: l == "ready", WAIT * 2)

    def _read(self):
        for line in self.process.stdout:
            self.fresh.put(line.rstrip("\n"))
        self.fresh.put(None)

    def wait_line(self, match, timeout=WAIT):
        """The first line (seen before or arriving within `timeout`) that
        `match` accepts; raises AssertionError otherwise."""
        for line in self.lines:
            if match(line):
                return line
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no such output line within %s s" % timeout)
            try:
                line = self.fresh.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError("hora_sim ended")
            self.lines.append(line)
            if match(line):
                return line

    def say(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def url(self, path):
        return "http://[::1]:%d%s" % (self.port, path)

    def registry_lines(self, method):
        return [l for l in self.lines if l.startswith("registry: " + method + " ")]

    def close(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            code = self.process.wait(timeout=WAIT * 2)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = "killed"
        check(code == 0, "hora_sim ends cleanly (%s)" % code)


def curl(*args):
    """Status and body of one exchange."""
    out = subprocess.run(["curl", "-g", "-s", "--max-time", str(WAIT), "-w", "\n%{http_code}", *args],
                         capture_output=True, timeout=WAIT + 5).stdout.decode()
    body, _, status = out.rpartition("\n")
    return int(status or 0), body


def get_json(vehicle, path):
    status, body = curl(vehicle.url(path))
    try:
        return status, json.loads(body)
    except ValueError:
        return status, None


def post(vehicle, path, values):
    return curl("-X", "POST", "-H", "Content-Type: application/json", "--data", json.dumps(values),
                vehicle.url(path))


def eventually(predicate, timeout=WAIT):
    """Polls the service until `predicate` holds (an exception counts as not
    yet); false after `timeout`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if predicate():
                return True
        except (KeyError, IndexError, TypeError):
            pass
        time.sleep(0.05)
    return False


def start_time(vehicle, when="2026-03-09T07:05:01"):
    """The time master publishes a time; waits until HORA serves it."""
    vehicle.say("time " + when)
    if not eventually(lambda: len(get_json(vehicle, "/Time/times/")[1]["data"]) == 2 and
                      get_json(vehicle, "/Time/times/" + UTC_ID)[1]["data"][0]["time"].startswith(when[11:])):
        raise AssertionError("HORA does not serve the time " + when)
    return get_json(vehicle, "/Time/times/")[1]


def read(vehicle):
    vehicle.say("standby 600 12")
    times = start_time(vehicle)
    objects = {o["id"]: o for o in times["data"]}
    check(set(objects) == {UTC_ID, CUSTOMER_ID}, "two time objects: %s" % sorted(objects))
    utc, customer = objects.get(UTC_ID, {}), objects.get(CUSTOMER_ID, {})
    check(utc.get("type") == "UTC" and customer.get("type") == "CustomerTime", "their types")
    check(utc.get("date") == "2026-03-09" and re.fullmatch(r"07:05:01\.000\+00:00", utc.get("time") or ""),
          "the UTC time as the time master sent it: %s %s" % (utc.get("date"), utc.get("time")))
    check(re.fullmatch(r"\d{2}:\d{2}:\d{2}\.000[+-]\d{2}:\d{2}", customer.get("time") or "") is not None,
          "the customer time's form: %s" % customer.get("time"))
    check("unix" in utc and "standby" in utc, "unix and standby present")
    status, settings = get_json(vehicle, "/Time/timeSettings/")
    check(status == 200 and settings["data"][0]["id"] == SETTINGS_ID, "the time settings are served")
    status, resets = get_json(vehicle, "/FactoryReset/resets/")
    check(status == 200 and resets["data"][0]["id"] == RESET_ID, "the factory reset is served")
    # The services are registered with the vehicle's registry.
    vehicle.wait_line(lambda l: l.startswith("registry: PUT /Time "))
    vehicle.wait_line(lambda l: l.startswith("registry: PUT /FactoryReset "))


def write(vehicle):
    start_time(vehicle)
    settings = "/Time/timeSettings/" + SETTINGS_ID
    customer = "/Time/times/" + CUSTOMER_ID
    noon = {"date": "2024-03-01", "time": "12:00:00.000+01:00"}
    # With the navigation's time zone the automatic mode is available.
    vehicle.say("timezone 2 3 0")
    check(eventually(lambda: get_json(vehicle, settings)[1]["data"][0]["timeMode"] == "Automatic"),
          "automatic mode with the navigation's time zone")
    status, _ = post(vehicle, customer, noon)
    check(status >= 400, "no customer time in automatic mode (%d)" % status)
    status, _ = post(vehicle, settings, {"timeMode": "Manual"})
    check(200 <= status < 300, "manual mode set (%d)" % status)
    status, _ = post(vehicle, settings, {"timeZoneOffset": 60})
    check(200 <= status < 300, "time settings written (%d)" % status)
    check(eventually(lambda: get_json(vehicle, settings)[1]["data"][0]["timeZoneOffset"] == 60 and
                     get_json(vehicle, settings)[1]["data"][0]["timeMode"] == "Manual"),
          "the applied settings are served")
    for values in ({"timeZoneOffset": 841}, {"standby": 5}, {"timeMode": "automatic"}):
        status, body = post(vehicle, settings, values)
        check(status >= 400, "refused: %s (%d %s)" % (values, status, body[:80]))
    status, body = post(vehicle, customer, noon)
    check(200 <= status < 300, "customer time set in manual mode (%d %s)" % (status, body[:80]))
    check(eventually(lambda: get_json(vehicle, "/Time/times/" + CUSTOMER_ID)[1]["data"][0]["date"] == "2024-03-01"),
          "the customer time as set is served")
    status, _ = post(vehicle, "/Time/times/" + UTC_ID, noon)
    check(status >= 400, "the UTC time cannot be set (%d)" % status)
    reset = "/FactoryReset/resets/" + RESET_ID
    status, _ = post(vehicle, reset, {"isFactoryDefault": True})
    check(200 <= status < 300, "factory reset accepted (%d)" % status)
    check(eventually(lambda: re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.000Z",
                                          get_json(vehicle, reset)[1]["data"][0].get("lastReset") or "")),
          "the reset's time is served")
    for values in ({"isFactoryDefault": False}, {}):
        status, _ = post(vehicle, reset, values)
        check(status >= 400, "refused reset: %s (%d)" % (values, status))
    status, _ = curl("-X", "DELETE", vehicle.url(reset))
    check(status >= 400, "a reset cannot be deleted (%d)" % status)


async def subscribe_utc(vehicle):
    start_time(vehicle)
    # A subscriber of the resource compares only the objects' ids: changed
    # times are no change of the list.
    listing = await websockets.connect("ws://[::1]:%d/" % vehicle.port, open_timeout=WAIT)
    await listing.send(json.dumps({"type": "subscribe", "event": "/Time/times/", "updatelimit": 0}))
    ack = json.loads(await asyncio.wait_for(listing.recv(), WAIT))
    first = json.loads(await asyncio.wait_for(listing.recv(), WAIT))
    check(ack.get("status") == "ok" and len(first["data"]) == 2, "subscribed to the times")
    async with websockets.connect("ws://[::1]:%d/" % vehicle.port, open_timeout=WAIT) as ws:
        await ws.send(json.dumps({"type": "subscribe", "event": "/Time/times/" + UTC_ID, "updatelimit": 0}))
        ack = json.loads(await asyncio.wait_for(ws.recv(), WAIT))
        first = json.loads(await asyncio.wait_for(ws.recv(), WAIT))
        check(ack.get("status") == "ok" and first["data"][0]["time"].startswith("07:05:01"),
              "subscribed to the UTC time: %s" % first["data"][0].get("time"))
        for second in (2, 3):
            vehicle.say("time 2026-03-09T07:05:0%d" % second)
            frame = json.loads(await asyncio.wait_for(ws.recv(), WAIT))
            check(frame["data"][0]["time"].startswith("07:05:0%d" % second), "one frame per change: %s"
                  % frame["data"][0]["time"])
        # The same time again changes nothing; the next change is the next frame.
        vehicle.say("time 2026-03-09T07:05:03")
        vehicle.say("time 2026-03-09T07:05:04")
        frame = json.loads(await asyncio.wait_for(ws.recv(), WAIT))
        check(frame["data"][0]["time"].startswith("07:05:04"), "no frame for equal data: %s"
              % frame["data"][0]["time"])
    # The element's frames have come; one of the list would have come with
    # them (a negative check has to wait a little).
    try:
        extra = await asyncio.wait_for(listing.recv(), 1)
    except asyncio.TimeoutError:
        extra = None
    check(extra is None, "the resource's subscriber got no frame for changed times: %s" % extra)
    await listing.close()


def subscribe(vehicle):
    asyncio.run(asyncio.wait_for(subscribe_utc(vehicle), WAIT * 3))


def lifecycle(vehicle):
    start_time(vehicle)
    vehicle.say("suspend")
    vehicle.wait_line(lambda l: l == "suspended", WAIT)
    vehicle.say("resume")
    vehicle.wait_line(lambda l: l == "resumed", WAIT)
    start_time(vehicle, "2026-03-09T07:06:00")
    check(True, "the times are served again after suspend and resume")
    vehicle.wait_line(lambda l: l.startswith("registry: PUT /FactoryReset "))
    vehicle.say("terminate")
    line = vehicle.wait_line(lambda l: l.startswith("hora exited"), WAIT * 2)
    check(line == "hora exited 0", "HORA ends with 0 on SIGTERM: %s" % line)
    ids = set()
    for line in vehicle.registry_lines("PUT"):
        ids.add(line.rsplit("/", 1)[1])
    deletes = [l.split()[2][1:] for l in vehicle.registry_lines("DELETE")]
    check(sorted(deletes) == sorted(ids) and len(ids) >= 2,
          "one DELETE per registered id: %s / %s" % (sorted(ids), deletes))


BROWSER_PAGE = """<!doctype html><html><body><script>
const base = '[::1]:%d';
async function run() {
  const results = [];
  const answer = await fetch('http://' + base + '/Time/times/');
  const times = await answer.json();
  results.push('fetch ' + answer.status + ' ' + times.data.map((o) => o.name).sort().join(','));
  const frame = await new Promise((resolve, reject) => {
    const ws = new WebSocket('ws://' + base + '/');
    let count = 0;
    ws.onopen = () => ws.send(JSON.stringify({type: 'subscribe', event: '/Time/times/%s'}));
    ws.onmessage = (event) => { if (++count == 2) { resolve(JSON.parse(event.data)); ws.close(1000); } };
    ws.onerror = () => reject(new Error('websocket error'));
  });
  results.push('ws ' + frame.type + ' ' + frame.data[0].id);
  return results.join('\\n');
}
function report(text) { fetch('/result', {method: 'POST', body: text}); }
run().then((text) => report('done\\n' + text), (error) => report('error ' + error));
</script></body></html>"""


def browser(vehicle):
    """A page from another origin in headless Chromium reads the times and
    subscribes to the UTC time."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                    "CommunicationLib", "test", "e2e"))
    import browser_client  # fails clearly without Chromium
    start_time(vehicle)
    text = browser_client.run_page((BROWSER_PAGE % (vehicle.port, UTC_ID)).encode(), WAIT * 3)
    print("     " + text.replace("\n", "\n     "))
    check("fetch 200 CustomerTime,UTC" in text, "the page fetched the times")
    # (Without further times from the time master the core may have marked
    # the time as unknown by now: only the object is checked.)
    check("ws data " + UTC_ID in text, "the page's WebSocket got the UTC time object")


SCENARIOS = {"read": read, "write": write, "subscribe": subscribe, "lifecycle": lifecycle, "browser": browser}


def main():
    scenario = SCENARIOS[sys.argv[2]]
    vehicle = Vehicle(sys.argv[1])
    try:
        scenario(vehicle)
    except (AssertionError, asyncio.TimeoutError, websockets.WebSocketException, KeyError, IndexError,
            TypeError) as e:
        check(False, "%s: %r" % (sys.argv[2], e))
    finally:
        vehicle.close()
    if failures:
        for line in vehicle.lines[-40:]:
            print("  | " + line)
        sys.exit("%d check(s) failed" % len(failures))
    print("all checks passed")


if __name__ == "__main__":
    main()
