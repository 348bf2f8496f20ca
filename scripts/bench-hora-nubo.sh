#!/usr/bin/env bash
# HORA's web interface in the running process, on [::1]:
# - wrk GET /Time/times/ at 1, 10 and 100 connections, requests/s and p99,
#   beside a bare Poco HTTP server answering the same bytes in the same run,
#   with the ratio hora/bare and the CPU time of the service database's
#   worker thread ("MessageSyncWork") per GET over each wrk run;
# - the time from the time master's time notification to the frame of a
#   WebSocket subscriber of the UTC element (p50/p99);
# - the idle RSS of `hora` and its start-up time until it reports RUNNING.
#
# HORA_BENCH_BASELINE=<build dir> also measures the hora_sim of another bench
# build (e.g. of an earlier commit) in the same run, as "before".
# HORA_BENCH_ROUNDS (default 3): the servers take turns that many times at
# each number of connections, in turned order every other round, and each
# ratio is given as the median of the rounds beside the rounds' own: one wrk
# run on a shared machine is off by some 5 %.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v wrk >/dev/null || { echo "FAIL: wrk is missing (Debian package wrk)"; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench --target hora hora_sim nubo_http_bench_server -j4 >/dev/null
hora=build/bench/app/hora
sim=build/bench/sim/hora_sim
bare=build/bench/bench/http/nubo_http_bench_server
ulimit -n 8192

work=$(mktemp -d "${TMPDIR:-/tmp}/hora-bench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET6); s.bind(("::1", 0)); print(s.getsockname()[1])'
}
wait_for() {  # file text: up to 60 s
  for _ in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "FAIL: '$2' did not appear in $1"; exit 1
}
worker_ns() {  # pid: CPU time of the worker thread in ns, or nothing
  local task
  for task in /proc/"$1"/task/*; do
    if [[ "$(cat "$task/comm" 2>/dev/null)" == MessageSyncWork ]]; then
      awk '{print $1}' "$task/schedstat"; return
    fi
  done
}
measure() {  # label conns url [pid of the process with the worker]; sets rps
  local before="" after="" requests
  [[ -n "${4:-}" ]] && before=$(worker_ns "$4")
  out=$(wrk -t "$(( $2 < 4 ? $2 : 4 ))" -c "$2" -d 5s --timeout 30s --latency "$3")
  [[ -n "${4:-}" ]] && after=$(worker_ns "$4")
  rps=$(awk '/Requests\/sec/{print $2}' <<<"$out")
  requests=$(awk '/requests in/{print $1}' <<<"$out")
  local worker=""
  if [[ -n "$before" && -n "$after" && "$requests" -gt 0 ]]; then
    worker=$(awk -v b="$before" -v a="$after" -v n="$requests" 'BEGIN{printf "%.2f", (a - b) / n / 1000}')
  fi
  printf "%-22s %5s %12s %10s %14s\n" "$1" "$2" "$rps" "$(awk '$1=="99%"{print $2}' <<<"$out")" "$worker"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a / b}'; }

echo "== start-up and idle memory of hora (no registry answers)"
for run in 1 2 3; do
  port=$(free_port)
  mkdir -p "$work/state$run"
  started=$(date +%s.%N)
  HORA_NUBO_PORT=$port HORA_NUBO_REGISTRY_PORT=$(free_port) HORA_PERSISTENCY_DIR=$work/state$run \
    "$hora" >"$work/hora$run.log" 2>&1 &
  pid=$!; pids+=("$pid")
  wait_for "$work/hora$run.log" "Application state reported: kRunning"
  running=$(date +%s.%N)
  curl -sfg "http://[::1]:$port/Time/times/" >/dev/null || { echo "FAIL: no answer on port $port"; exit 1; }
  sleep 5
  rss=$(awk '/VmRSS/{print $2}' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$pid" || true
  printf "run %d: RUNNING after %4.0f ms, idle RSS %6d KiB\n" "$run" "$(echo "($running - $started) * 1000" | bc)" "$rss"
done

echo "== GET /Time/times/: HORA beside a bare Poco server with the same bytes"
start_sim() {  # name binary: the simulated vehicle at the time of the run; sets simpid, simport, simfd
  simport=$(free_port)
  mkfifo "$work/$1.in"
  mkdir -p "$work/state-$1"
  HORA_NUBO_PORT=$simport HORA_PERSISTENCY_DIR=$work/state-$1 "$2" <"$work/$1.in" >"$work/$1.out" 2>/dev/null &
  simpid=$!
  pids+=("$simpid")
  exec {simfd}>"$work/$1.in"
  wait_for "$work/$1.out" "^ready"
  printf 'time 2026-03-09T07:05:01\nexpect 5000 UTC 2026-03-09\n' >&$simfd
  wait_for "$work/$1.out" "expect:"
}
start_sim sim "$sim"
port=$simport; pid=$simpid; keep=$simfd
curl -sfg "http://[::1]:$port/Time/times/" >"$work/body.json"
echo "answer: $(wc -c <"$work/body.json") bytes"
baseline=${HORA_BENCH_BASELINE:-}
if [[ -n "$baseline" ]]; then
  start_sim before "$baseline/sim/hora_sim"
  oldport=$simport; oldpid=$simpid; keepold=$simfd
  curl -sfg "http://[::1]:$oldport/Time/times/" >"$work/before.json"
  cmp -s <(sed 's/"id":"[^"]*"//g; s/"uri":"[^"]*"//g' "$work/body.json") \
         <(sed 's/"id":"[^"]*"//g; s/"uri":"[^"]*"//g' "$work/before.json") ||
    echo "NOTE: the answer of the baseline differs beyond the object ids"
fi
mkfifo "$work/bare.in"
"$bare" bare "$work/body.json" <"$work/bare.in" >"$work/bare.out" &
pids+=($!)
exec {keepbare}>"$work/bare.in"
wait_for "$work/bare.out" "^port"
bareport=$(awk '/^port/{print $2}' "$work/bare.out")
median() {  # values...: their median, 2 decimals
  printf '%s\n' "$@" | sort -n |
    awk '{v[NR] = $1} END {printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
rounds=${HORA_BENCH_ROUNDS:-3}
printf "%-22s %5s %12s %10s %14s\n" "server" conns "requests/s" p99 "worker us/GET"
summary=()
for c in 1 10 100; do
  ratios=()
  old_ratios=()
  for round in $(seq "$rounds"); do
    servers=(hora before bare)
    (( round % 2 == 0 )) && servers=(bare before hora)
    for server in "${servers[@]}"; do
      case $server in
        hora) measure "hora /Time/times/" "$c" "http://[::1]:$port/Time/times/" "$pid"; hora_rps=$rps ;;
        before)
          if [[ -n "$baseline" ]]; then
            measure "before /Time/times/" "$c" "http://[::1]:$oldport/Time/times/" "$oldpid"
            old_rps=$rps
          fi ;;
        bare) measure "bare, same bytes" "$c" "http://[::1]:$bareport/Time/times/"; bare_rps=$rps ;;
      esac
    done
    ratios+=("$(ratio "$hora_rps" "$bare_rps")")
    [[ -n "$baseline" ]] && old_ratios+=("$(ratio "$old_rps" "$bare_rps")")
  done
  line="hora/bare at $c: $(median "${ratios[@]}") (rounds: ${ratios[*]})"
  [[ -n "$baseline" ]] && line+="   before/bare $(median "${old_ratios[@]}") (rounds: ${old_ratios[*]})"
  summary+=("$line")
done
printf "%s\n" "${summary[@]}"
exec {keepbare}>&-
echo quit >&$keep
exec {keep}>&-
if [[ -n "$baseline" ]]; then
  echo quit >&$keepold
  exec {keepold}>&-
fi
wait

echo "== time notification -> WebSocket frame of the UTC element"
HORA_PERSISTENCY_DIR=$work/state2 /usr/bin/python3 bench/hora_frame_latency.py "$sim" "$(free_port)" 300
