#!/usr/bin/env bash
# Suspend (SIGUSR1) and resume (SIGUSR2) of the running HORA with every
# module up and the simulated vehicle's service registry answering: per
# cycle the NuBo module's "Stopped NUBO" and "Started NUBO" beside the whole
# application's "Time needed to stop/start", in milliseconds, then the
# median and the maximum of each column. The same cycles run on a baseline
# tree (a git ref, built once into build/suspend-baseline/) in the same run.
#
# Usage: scripts/bench-suspend.sh [cycles]    (default 20)
# SUSPEND_ROUNDS: the cycles are run in that many rounds (default 1), the
# trees taking turns round by round.
# SUSPEND_BASELINE_REF: the baseline's git ref (default d8851a1, the tree
# before the NuBo stop stopped waiting out its acceptor's poll); "none" skips
# the baseline.
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=${1:-20}
rounds=${SUSPEND_ROUNDS:-1}
baseline_ref=${SUSPEND_BASELINE_REF:-d8851a1}

cmake --preset bench >/dev/null
cmake --build --preset bench --target hora_sim -j4 >/dev/null
sims=("current:build/bench/sim/hora_sim")
if [ "$baseline_ref" != none ]; then
  commit=$(git rev-parse --short "$baseline_ref^{commit}")
  base=build/suspend-baseline/$commit
  if [ ! -x "$base/build/bench/sim/hora_sim" ]; then
    echo "building the baseline $commit in $base (once)"
    rm -rf "$base"
    mkdir -p "$base"
    git archive "$commit" | tar -x -C "$base"
    (cd "$base" && cmake --preset bench >/dev/null && cmake --build --preset bench --target hora_sim -j4 >/dev/null)
  fi
  sims+=("baseline $commit:$base/build/bench/sim/hora_sim")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/hora-suspend.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET6); s.bind(("::1", 0)); print(s.getsockname()[1])'
}
wait_count() {  # file regex count: up to 60 s
  for _ in $(seq 600); do
    [ "$(grep -c -- "$2" "$1" 2>/dev/null || true)" -ge "$3" ] && return 0
    sleep 0.1
  done
  echo "FAIL: '$2' did not appear $3 times in $1"; tail -5 "$1"; exit 1
}

# Runs `count` cycles on one simulated vehicle and appends one row per cycle
# (Stopped NUBO, needed to stop, Started NUBO, needed to start, ms) to `rows`.
measure() {  # sim dir count rows
  local sim=$1 dir=$2 count=$3 rows=$4
  mkdir -p "$dir"
  mkfifo "$dir/in"
  HORA_LOG_LEVEL=5 HORA_NUBO_PORT=$(free_port) HORA_PERSISTENCY_DIR=$dir/state \
    "$sim" <"$dir/in" >"$dir/out" 2>"$dir/log" &
  pid=$!
  exec {keep}>"$dir/in"
  wait_count "$dir/out" "^ready" 1
  wait_count "$dir/log" "Time needed to start: " 1
  for i in $(seq "$count"); do
    echo suspend >&$keep
    wait_count "$dir/out" "^suspended" "$i"
    echo resume >&$keep
    wait_count "$dir/out" "^resumed" "$i"
    wait_count "$dir/log" "Time needed to start: " $((i + 1))
  done
  echo quit >&$keep
  exec {keep}>&-
  wait "$pid" || true
  pid=
  grep -q "error:" "$dir/out" && { echo "FAIL: the simulated vehicle reported an error"; grep "error:" "$dir/out"; exit 1; }
  # The first start is the boot; every later one is a resume.
  awk -v count="$count" '
    function us(line, after,   rest) { rest = substr(line, index(line, after) + length(after)); split(rest, f, " "); return f[1] / 1000 }
    /MAIN debug: Stopped NUBO /   { stopNubo[++s] = us($0, "Stopped NUBO ") }
    /Time needed to stop: /       { stopAll[++t] = us($0, "Time needed to stop: ") }
    /MAIN debug: Started NUBO /   { startNubo[++r] = us($0, "Started NUBO ") }
    /Time needed to start: /      { startAll[++q] = us($0, "Time needed to start: ") }
    END { for (i = 1; i <= count; i++) print stopNubo[i], stopAll[i], startNubo[i + 1], startAll[i + 1] }' "$dir/log" >>"$rows"
}

# Prints the table of a vehicle's rows.
report() {  # label rows
  echo "== $1: $(wc -l <"$2") cycles, milliseconds"
  awk '
    { n++; sn[n] = $1; sa[n] = $2; rn[n] = $3; ra[n] = $4 }
    function sortcopy(a, n, b,   i, j, x) { for (i = 1; i <= n; i++) b[i] = a[i]
      for (i = 2; i <= n; i++) { x = b[i]; for (j = i - 1; j > 0 && b[j] > x; j--) b[j + 1] = b[j]; b[j + 1] = x } }
    function median(a, n,   b) { sortcopy(a, n, b); return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2 }
    function maximum(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] > m) m = a[i]; return m }
    END {
      printf "%6s %14s %16s %14s %16s\n", "cycle", "Stopped NUBO", "needed to stop", "Started NUBO", "needed to start"
      for (i = 1; i <= n; i++) printf "%6d %14.1f %16.1f %14.1f %16.1f\n", i, sn[i], sa[i], rn[i], ra[i]
      printf "%6s %14.1f %16.1f %14.1f %16.1f\n", "median", median(sn, n), median(sa, n), median(rn, n), median(ra, n)
      printf "%6s %14.1f %16.1f %14.1f %16.1f\n", "max", maximum(sn, n), maximum(sa, n), maximum(rn, n), maximum(ra, n)
      over = 0
      for (i = 1; i <= n; i++) if (sn[i] > 20 || rn[i] > 20) over++
      printf "cycles with Stopped or Started NUBO above 20 ms: %d of %d\n", over, n
    }' "$2"
}

# The load of a shared machine drifts: the trees take turns, a round of
# cycles each, so that each sees the same drift.
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  count=$((cycles / rounds + (round <= cycles % rounds ? 1 : 0)))
  [ "$count" -gt 0 ] || continue
  n=0
  for entry in "${sims[@]}"; do
    n=$((n + 1))
    measure "${entry#*:}" "$work/sim$n-round$round" "$count" "$work/rows$n"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
n=0
for entry in "${sims[@]}"; do
  n=$((n + 1))
  report "${entry%%:*}" "$work/rows$n"
done
