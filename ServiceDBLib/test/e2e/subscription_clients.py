#!/usr/bin/python3
"""Subscriptions of the service database's test service with real WebSocket
clients (the Debian websockets library).

Usage: subscription_clients.py <service binary> <scenario>
Scenarios: group, on_change, periodic, slow_reader. Every wait is bounded;
the service listens on [::1] and a free port. The bounds on time are loose
on purpose (the checks run on loaded machines): what is checked exactly is
which frames arrive, in which order and how many.
"""
import asyncio
import json
import os
import socket
import subprocess
import sys
import time

try:
    import websockets
except ImportError:
    sys.exit("FAIL: the Python module 'websockets' is missing (Debian package python3-websockets)")

# The longest a frame may take on a loaded machine; a frame that never comes
# fails at this bound.
FRAME_WAIT = 15
# The slow-reader scenario runs its service with a shorter send queue bound
# than the service's 4 MiB and small socket send buffers, so that a stalled
# connection is cut off after a few frames; its changes (64 KiB frames each)
# are well above what the connection's buffers and that bound take.
SEND_QUEUE_BYTES = 256 * 1024
SEND_BUFFER_BYTES = 16 * 1024
CHANGES = 30

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


class Service:
    """The test service: its port, the element's path, and its commands."""

    def __init__(self, binary, *options):
        self.process = subprocess.Popen([binary, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.expect("port"))
        self.element = self.expect("element")

    def expect(self, word):
        words = self.process.stdout.readline().split(" ", 1)
        if len(words) != 2 or words[0] != word:
            self.process.kill()
            sys.exit("FAIL: the service did not start (%s)" % words)
        return words[1].strip()

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def update(self, values):
        answer = self.command("update " + json.dumps(values))
        if answer != "updated":
            raise AssertionError("update %s: %s" % (values, answer))

    def loads(self):
        return int(self.command("loads").split()[1])

    def close(self):
        self.process.stdin.close()
        try:
            code = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = "killed"
        check(code == 0, "the service ends cleanly (%s)" % code)


async def next_frame(ws, timeout=FRAME_WAIT):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


async def subscribe(service, extra=None, **options):
    """A connection subscribed to the element: the acknowledgement and the
    first frame are read and checked."""
    ws = await websockets.connect("ws://[::1]:%d/" % service.port, open_timeout=5, close_timeout=5, **options)
    request = {"type": "subscribe", "event": service.element}
    request.update(extra or {})
    await ws.send(json.dumps(request))
    ack = await next_frame(ws)
    first = await next_frame(ws)
    check(ack.get("status") == "ok" and first.get("type") == "data" and first["data"][0].get("name") == "first",
          "subscribed %s: %s / %s" % (extra, ack, first.get("type")))
    return ws


def count_of(frame):
    return frame["data"][0].get("count")


async def group(service):
    """Two equal subscriptions form one group: one load and two frames per
    change."""
    a = await subscribe(service, {"updatelimit": 0})
    b = await subscribe(service, {"updatelimit": 0})
    for value in (11, 12, 13):
        before = service.loads()
        service.update({"count": value})
        frames = [await next_frame(a), await next_frame(b)]
        check([count_of(f) for f in frames] == [value, value], "both subscribers get the change to %d" % value)
        check(all(f["event"] == service.element for f in frames), "the frames name the subscribed element")
        check(service.loads() - before == 1, "the group loaded the data once (%d)" % (service.loads() - before))
    # Data equal to the last frame are not sent again: the next frame either
    # client gets is that of the next real change.
    service.update({"count": 13})
    service.update({"count": 14})
    check([count_of(await next_frame(a)), count_of(await next_frame(b))] == [14, 14],
          "an unchanged element sends no frame")
    await a.close()
    await b.close()


async def on_change(service):
    """A burst of changes within the update limit gives at most one frame at
    once and one deferred frame per limit, the last with the newest data."""
    limit_ms = 600
    ws = await subscribe(service, {"updatelimit": limit_ms})
    started = time.monotonic()
    for value in range(21, 26):
        service.update({"count": value})
    burst = time.monotonic() - started
    counts = []
    last_change_at = time.monotonic()
    arrived_at = None
    while not counts or counts[-1] != 25:
        try:
            counts.append(count_of(await next_frame(ws, limit_ms / 1000 + FRAME_WAIT)))
        except asyncio.TimeoutError:
            break
        arrived_at = time.monotonic()
    allowed = 2 + int(burst * 1000 / limit_ms)
    check(counts and counts[-1] == 25, "the newest data arrive: %s" % counts)
    check(counts == sorted(set(counts)), "frames in the order of the changes, none twice: %s" % counts)
    check(len(counts) <= allowed, "%d frames for 5 changes in %.3f s (at most %d)" % (len(counts), burst, allowed))
    if arrived_at is not None:
        check(arrived_at - last_change_at < limit_ms / 1000 + FRAME_WAIT,
              "the last change arrived %.3f s after it was made" % (arrived_at - last_change_at))
    # A single change long after the last frame goes out at once; with the
    # limit it has to wait for at most one limit.
    started = time.monotonic()
    service.update({"count": 26})
    check(count_of(await next_frame(ws, limit_ms / 1000 + FRAME_WAIT)) == 26, "a later change arrives alone")
    print("     (after %.3f s)" % (time.monotonic() - started))
    await ws.close()


async def periodic(service):
    """A periodic subscription sends the newest data on its interval, with
    or without a change."""
    interval_ms = 300
    ws = await subscribe(service, {"interval": interval_ms})
    frames = [await next_frame(ws, interval_ms / 1000 + FRAME_WAIT) for _ in range(3)]
    service.update({"count": 31})
    # The change shows from the next period on (the period under way may
    # still carry the old data).
    while count_of(frames[-1]) != 31 and len(frames) < 12:
        frames.append(await next_frame(ws, interval_ms / 1000 + FRAME_WAIT))
    frames.append(await next_frame(ws, interval_ms / 1000 + FRAME_WAIT))
    stamps = [f.get("timestamp") for f in frames]
    counts = [count_of(f) for f in frames]
    check(all(isinstance(s, int) for s in stamps), "every periodic frame carries a timestamp: %s" % stamps)
    gaps = [b - a for a, b in zip(stamps, stamps[1:])]
    check(all(g >= interval_ms - 1 for g in gaps), "frames at least one interval apart: %s ms" % gaps)
    check(counts[:3] == [1, 1, 1], "unchanged data are sent on every interval: %s" % counts)
    check(counts[-2:] == [31, 31], "the changed data from the next period on: %s" % counts)
    await ws.close()


async def slow_reader(service):
    """A subscriber that stops reading while large frames flow does not delay
    another subscriber of the same element, and is cut off alone."""
    # A small receive buffer, so that the sleeper stalls after a few frames.
    sock = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
    sock.settimeout(5)
    sock.connect(("::1", service.port))
    sock.settimeout(None)
    sleeper = await subscribe(service, {"updatelimit": 0}, max_queue=1, read_limit=2 ** 12, sock=sock)
    reader = await subscribe(service, {"updatelimit": 0})
    # Every frame carries the whole element, a long text included.
    service.update({"count": 99, "text": "t" * (64 * 1024)})
    check(count_of(await next_frame(reader)) == 99, "the reader gets the long text")
    worst = 0.0
    received = 0
    for value in range(100, 100 + CHANGES):
        started = time.monotonic()
        service.update({"count": value})
        frame = await next_frame(reader, 30)
        worst = max(worst, time.monotonic() - started)
        if count_of(frame) != value:
            check(False, "frame %d while another subscriber stops reading: %s" % (value, count_of(frame)))
            break
        received += 1
    check(received == CHANGES, "every change reaches the reading subscriber in order (%d of %d, worst %.3f s)"
          % (received, CHANGES, worst))
    cut = False
    got = 0
    try:
        for _ in range(1000):
            await asyncio.wait_for(sleeper.recv(), FRAME_WAIT)
            got += 1
    except (websockets.ConnectionClosed, asyncio.TimeoutError) as e:
        cut = isinstance(e, websockets.ConnectionClosed)
    check(cut, "the subscriber that stopped reading was disconnected (after %d frames)" % got)
    # The service goes on serving the group without it.
    service.update({"count": 500})
    check(count_of(await next_frame(reader)) == 500, "the reader still gets changes")
    await reader.close()


SCENARIOS = {"group": group, "on_change": on_change, "periodic": periodic, "slow_reader": slow_reader}


def main():
    scenario = SCENARIOS[sys.argv[2]]
    service = Service(sys.argv[1], *([str(SEND_QUEUE_BYTES), str(SEND_BUFFER_BYTES)] if scenario is slow_reader else []))
    try:
        asyncio.run(asyncio.wait_for(scenario(service), 100))
    except (asyncio.TimeoutError, AssertionError, websockets.WebSocketException) as e:
        check(False, "%s: %r" % (sys.argv[2], e))
    finally:
        service.close()
    if failures:
        sys.exit("%d check(s) failed" % len(failures))
    print("all checks passed")


if __name__ == "__main__":
    main()
