#!/usr/bin/python3
"""Time from the time master's time notification to the WebSocket frame of a
subscriber of HORA's UTC element, in the simulated vehicle.

Usage: hora_frame_latency.py <hora_sim binary> <NuBo port> [changes]

Each change is one `time` line to the simulated vehicle, one second after the
one before; the clock runs from writing that line until the frame with the
new time has arrived. So the figure includes the vehicle's line reading and
the in-process SOME/IP hop, as a notification from the time master does. The
subscription asks for no update limit, so that no frame is held back.
Prints p50, p99 and the largest in milliseconds.
"""
import asyncio
import datetime
import json
import os
import sys
import time
import urllib.request

import websockets

FRAME_WAIT = 10


async def read_until(stream, word, timeout=30):
    while True:
        line = await asyncio.wait_for(stream.readline(), timeout)
        if not line:
            raise RuntimeError("the simulated vehicle ended before '%s'" % word)
        if line.decode().startswith(word):
            return line.decode().strip()


async def drain(stream):
    while await stream.readline():
        pass


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


async def main(binary, port, changes):
    env = dict(os.environ, HORA_NUBO_PORT=str(port))
    sim = await asyncio.create_subprocess_exec(binary, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
                                               stderr=asyncio.subprocess.DEVNULL, env=env)

    async def send(line):
        sim.stdin.write((line + "\n").encode())
        await sim.stdin.drain()

    try:
        await read_until(sim.stdout, "ready")
        start = datetime.datetime(2026, 3, 9, 7, 5, 1)
        await send("time " + start.strftime("%Y-%m-%dT%H:%M:%S"))
        await send("expect 5000 UTC 2026-03-09")
        await read_until(sim.stdout, "expect:")
        drainer = asyncio.ensure_future(drain(sim.stdout))

        with urllib.request.urlopen("http://[::1]:%d/Time/times/" % port, timeout=10) as answer:
            times = json.load(answer)["data"]
        utc = next(t["uri"] for t in times if t["name"] == "UTC")

        ws = await websockets.connect("ws://[::1]:%d/" % port, open_timeout=10)
        await ws.send(json.dumps({"type": "subscribe", "event": utc, "updatelimit": 0}))
        await asyncio.wait_for(ws.recv(), FRAME_WAIT)  # acknowledgement
        await asyncio.wait_for(ws.recv(), FRAME_WAIT)  # the element as it is

        delays = []
        for i in range(1, changes + 1):
            sent = time.perf_counter()
            await send("time " + (start + datetime.timedelta(seconds=i)).strftime("%Y-%m-%dT%H:%M:%S"))
            frame = json.loads(await asyncio.wait_for(ws.recv(), FRAME_WAIT))
            delays.append((time.perf_counter() - sent) * 1000.0)
            if frame.get("type") != "data":
                raise RuntimeError("unexpected frame %s" % frame)
        await ws.close()
        print("time notification -> frame: %d changes, p50 %.2f ms, p99 %.2f ms, max %.2f ms" %
              (len(delays), percentile(delays, 50), percentile(delays, 99), max(delays)))
        await send("quit")
        sim.stdin.close()
        await asyncio.wait_for(sim.wait(), 30)
        drainer.cancel()
    finally:
        if sim.returncode is None:
            sim.kill()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    asyncio.run(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 300))
