#!/usr/bin/env bash
# The service database over HTTP beside a bare Poco HTTP server answering the
# same bytes, in one run, on [::1]: GET of a resource of 10,000 objects with
# $limit=10 and of one element, requests/s and p99 at 1, 8 and 32
# connections; then the resource GET with 1k, 10k and 100k objects, also
# with a search that every object passes, a sort, and both, each beside the
# same request answered from every object of the resource ("whole", the
# baseline: the answer as it was before pages were built alone).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v wrk >/dev/null || { echo "FAIL: wrk is missing (Debian package wrk)"; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench --target servicedb_http_bench_server -j4 >/dev/null
server=build/bench/bench/http/servicedb_http_bench_server
ulimit -n 8192

start() {  # mode objects -> sets PORT, ELEMENT, PID, and a fifo that keeps stdin open
  fifo=$(mktemp -u); mkfifo "$fifo"
  "$server" "$1" "$2" < "$fifo" > "$fifo.out" & PID=$!
  exec {KEEP}>"$fifo"
  for _ in $(seq 600); do grep -q element "$fifo.out" 2>/dev/null && break; sleep 0.1; done
  PORT=$(awk '/^port/{print $2}' "$fifo.out")
  ELEMENT=$(awk '/^element/{print $2}' "$fifo.out")
}
stop() { exec {KEEP}>&-; wait "$PID" || true; rm -f "$fifo" "$fifo.out"; }
measure() {  # label conns url [duration]
  out=$(wrk -t "$(( $2 < 4 ? $2 : 4 ))" -c "$2" -d "${4:-5s}" --timeout 60s --latency "$3")
  printf "%-26s %5s %12s %10s\n" "$1" "$2" "$(awk '/Requests\/sec/{print $2}' <<<"$out")" \
    "$(awk '$1=="99%"{print $2}' <<<"$out")"
}

printf "%-26s %5s %12s %10s\n" "server/request" conns "requests/s" p99
for mode in bare nubo; do
  start "$mode" 10000
  for c in 1 8 32; do
    measure "$mode list(10k,\$limit=10)" "$c" "http://[::1]:$PORT/Bench/items/?\$limit=10"
    measure "$mode element(10k)" "$c" "http://[::1]:$PORT$ELEMENT"
  done
  stop
done
for n in 1000 10000 100000; do
  start nubo "$n"
  measure "nubo list($n,\$limit=10)" 8 "http://[::1]:$PORT/Bench/items/?\$limit=10" 15s
  stop
done
printf "\n%-26s %5s %12s %10s\n" "criteria, \$limit=10" conns "requests/s" p99
queries=("search" "?\$q=item%25&\$limit=10" "sort" "?\$sortby=-ratio&\$limit=10"
         "search+sort" "?text=some%25&\$sortby=-count,name&\$limit=10")
for n in 1000 10000 100000; do
  for mode in nubo whole; do
    start "$mode" "$n"
    for ((i = 0; i < ${#queries[@]}; i += 2)); do
      measure "$mode ${queries[i]}($n)" 8 "http://[::1]:$PORT/Bench/items/${queries[i + 1]}" 10s
    done
    stop
  done
done
