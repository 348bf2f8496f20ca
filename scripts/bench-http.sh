#!/usr/bin/env bash
# HTTP and WebSocket figures of the NuBo communication stack beside a bare
# Poco HTTP server answering the same bytes, in one run, on [::1].
#   GET requests/s, p50 and p99 at 1, 10 and 100 connections (wrk);
#   WebSocket broadcast to 1,000 clients: p99 from send to receipt, and the
#   server's memory per connection.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v wrk >/dev/null || { echo "FAIL: wrk is missing (Debian package wrk)"; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench --target nubo_http_bench_server -j4 >/dev/null
server=build/bench/bench/http/nubo_http_bench_server
ulimit -n 8192

start() {  # mode -> sets PORT, PID, and a fifo that keeps stdin open
  fifo=$(mktemp -u); mkfifo "$fifo"
  "$server" "$1" < "$fifo" > "$fifo.out" & PID=$!
  exec {KEEP}>"$fifo"
  for _ in $(seq 50); do grep -q port "$fifo.out" 2>/dev/null && break; sleep 0.1; done
  PORT=$(awk '/port/{print $2}' "$fifo.out")
}
stop() { exec {KEEP}>&-; wait "$PID" || true; rm -f "$fifo" "$fifo.out"; }

printf "%-6s %5s %12s %10s %10s\n" server conns "requests/s" p50 p99
for mode in bare nubo; do
  start "$mode"
  for c in 1 10 100; do
    out=$(wrk -t "$(( c < 4 ? c : 4 ))" -c "$c" -d 5s --latency "http://[::1]:$PORT/Svc/res/")
    rps=$(awk '/Requests\/sec/{print $2}' <<<"$out")
    p50=$(awk '$1=="50%"{print $2}' <<<"$out")
    p99=$(awk '$1=="99%"{print $2}' <<<"$out")
    printf "%-6s %5s %12s %10s %10s\n" "$mode" "$c" "$rps" "$p50" "$p99"
  done
  if [ "$mode" = nubo ]; then
    /usr/bin/python3 - "$PORT" "$PID" <<'PY'
import asyncio, sys, time
import websockets
port, pid = int(sys.argv[1]), sys.argv[2]
def rss_kib():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
async def main(n=1000):
    before = rss_kib()
    clients = []
    for i in range(n):
        ws = await websockets.connect("ws://[::1]:%d/" % port, open_timeout=10)
        await ws.send("hello")
        clients.append(ws)
    await asyncio.sleep(1)
    after = rss_kib()
    delays = []
    for round_ in range(5):
        sent = time.monotonic()
        await clients[0].send("broadcast %d" % round_)
        async def receive(ws):
            await asyncio.wait_for(ws.recv(), 30)
            return time.monotonic() - sent
        delays += await asyncio.gather(*(receive(ws) for ws in clients))
    delays.sort()
    print("websocket broadcast to %d clients: p50 %.1f ms, p99 %.1f ms; memory %.1f KiB per connection"
          % (n, 1000 * delays[len(delays) // 2], 1000 * delays[int(len(delays) * 0.99)], (after - before) / n))
    await asyncio.gather(*(ws.close() for ws in clients))
asyncio.run(main())
PY
  fi
  stop
done
