#!/usr/bin/python3
"""Checks the mini service with real clients: curl for HTTP and CORS, the
Debian websockets library for WebSocket traffic.

Usage: real_clients.py <mini service binary>
Every wait is bounded; the service listens on [::1] and a free port.
"""
import asyncio
import shutil
import subprocess
import sys
import time

import mini_service

try:
    import websockets
except ImportError:
    sys.exit("FAIL: the Python module 'websockets' is missing (Debian package python3-websockets)")

if shutil.which("curl") is None:
    sys.exit("FAIL: curl is missing (Debian package curl)")

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def curl(port, *args):
    """Status line, headers (in order) and body of one curl exchange."""
    out = subprocess.run(["curl", "-g", "-6", "-s", "-i", "--max-time", "5", *args,
                          "http://[::1]:%d/Svc/res/" % port],
                         capture_output=True, timeout=10).stdout.decode()
    head, _, body = out.partition("\r\n\r\n")
    lines = head.split("\r\n")
    headers = [tuple(l.split(": ", 1)) for l in lines[1:] if ": " in l]
    return lines[0], headers, body


def http_checks(port):
    status, headers, body = curl(port)
    check(status.startswith("HTTP/1.1 200"), "GET answers 200")
    check(body.startswith('{"data":[{"id":1'), "GET serves the data set")

    status, headers, _ = curl(port, "-H", "Origin: http://other.example:8000")
    cors = [h for h in headers if h[0].startswith("Access-Control-")]
    check(cors == [("Access-Control-Expose-Headers", "Location"), ("Access-Control-Allow-Origin", "*")],
          "GET from another origin carries the cross-origin headers: %s" % cors)

    status, headers, body = curl(port, "-X", "OPTIONS", "-H", "Origin: http://other.example",
                                 "-H", "Access-Control-Request-Method: POST",
                                 "-H", "Access-Control-Request-Headers: Content-Type")
    cors = [h[0] for h in headers if h[0].startswith("Access-Control-")]
    check(status.startswith("HTTP/1.1 200") and body == "", "preflight answers 200 without body")
    check(cors == ["Access-Control-Allow-Origin", "Access-Control-Allow-Methods", "Access-Control-Allow-Headers",
                   "Access-Control-Expose-Headers"], "preflight headers in order, no credentials with '*': %s" % cors)

    status, _, _ = curl(port, "-X", "OPTIONS", "-H", "Origin: http://other.example",
                        "-H", "Access-Control-Request-Method: PUT")
    check(status.startswith("HTTP/1.1 403"), "preflight for a method not allowed answers 403")

    status, _, _ = curl(port, "-X", "OPTIONS")
    check(status.startswith("HTTP/1.1 400"), "OPTIONS without origin still gets an answer (400)")

    status, _, body = curl(port, "-X", "POST", "-H", "Content-Type: application/json", "--data", '{"x":1}')
    check(status.startswith("HTTP/1.1 201") and body == '{"received":{"x":1}}', "POST reaches the service")

    status, _, _ = curl(port, "-H", "Upgrade: websocket", "-H", "Connection: Upgrade")
    check(status.startswith("HTTP/1.1 400"), "an upgrade without handshake key answers 400")


async def websocket_checks(port):
    uri = "ws://[::1]:%d/" % port
    async with websockets.connect(uri, open_timeout=5, close_timeout=5) as ws:
        await ws.send('{"a":1}\n{"b":2}')
        first = await asyncio.wait_for(ws.recv(), 15)
        second = await asyncio.wait_for(ws.recv(), 15)
        check((first, second) == ('{"echo":{"a":1}}', '{"echo":{"b":2}}'), "two objects split by a line feed")

        pong = await ws.ping(b"abc")
        await asyncio.wait_for(pong, 15)
        check(True, "PING answered by PONG")

        await ws.send("")
        await ws.send('{"after":"empty"}')
        check(await asyncio.wait_for(ws.recv(), 15) == '{"echo":{"after":"empty"}}', "an empty frame is accepted")

        await ws.send(['{"frag', 'mented":1}'])
        check(await asyncio.wait_for(ws.recv(), 15) == '{"echo":{"fragmented":1}}', "a fragmented message is joined")

        await ws.close(code=4001, reason="done")
        check(ws.close_code == 4001, "a close frame is answered with its code (%s)" % ws.close_code)

    async with websockets.connect(uri, open_timeout=5, close_timeout=5, max_size=None) as ws:
        try:
            # The server may refuse the frame before its payload is through.
            await ws.send("x" * (2 * 1024 * 1024))
            await asyncio.wait_for(ws.recv(), 15)
            check(False, "a frame above 1 MiB closes the connection")
        except websockets.ConnectionClosed as closed:
            check(closed.rcvd is not None and closed.rcvd.code == 1009, "a frame above 1 MiB closes with 1009")

    # A reader that stops reading does not stall another client.
    sleeper = await websockets.connect(uri, open_timeout=5, max_queue=1, read_limit=2 ** 12)
    reader = await websockets.connect(uri, open_timeout=5)
    await sleeper.send('{"flood":400}')
    # A reactor that blocked on the sleeper would never answer again, so the
    # bound only has to be finite; it is wide because the flood shares the
    # service's one worker and CI machines are slow and loaded.
    worst = 0.0
    answered = 0
    try:
        for i in range(20):
            started = time.monotonic()
            await reader.send('{"n":%d}' % i)
            answer = await asyncio.wait_for(reader.recv(), 30)
            worst = max(worst, time.monotonic() - started)
            if answer != '{"echo":{"n":%d}}' % i:
                check(False, "echo %d while another peer floods: %s" % (i, answer))
                break
            answered += 1
    except asyncio.TimeoutError:
        pass
    check(answered == 20, "echo round trips go on while a peer stops reading (%d of 20, worst %.3f s)"
          % (answered, worst))
    cut = False
    try:
        for _ in range(1000):
            await asyncio.wait_for(sleeper.recv(), 15)
    except (websockets.ConnectionClosed, asyncio.TimeoutError) as e:
        cut = isinstance(e, websockets.ConnectionClosed)
    check(cut, "the peer that stopped reading was disconnected")
    await reader.close()


def main():
    with mini_service.running(sys.argv[1]) as port:
        http_checks(port)
        asyncio.run(asyncio.wait_for(websocket_checks(port), 100))
    if failures:
        sys.exit("%d check(s) failed" % len(failures))
    print("all checks passed")


if __name__ == "__main__":
    main()
