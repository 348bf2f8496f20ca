#!/usr/bin/env bash
# Finds tests that fail by chance: builds the ASan and TSan presets, then runs
# every test executable labelled "threaded" with --gtest_repeat in several
# copies at once while busy loops keep every core loaded. Prints each test
# that failed at least once, and each copy that crashed or hung.
#
#   scripts/stress-tests.sh [-r REPEAT] [-c COPIES] [-l LOAD] [-p PRESETS] [-f FILTER]
#                           [-e EXECUTABLES] [-t SECONDS]
#
#   -r  repeats per copy (default 20)
#   -c  copies of each executable at once (default: number of cores, at least 2)
#   -l  busy loops beside them (default: number of cores)
#   -p  presets, comma separated (default asan,tsan)
#   -f  --gtest_filter for every executable (default: all tests)
#   -e  extended regular expression the executables' names must match
#       (default: every threaded executable)
#   -t  time limit of one copy in seconds (default 150 per repeat: the
#       slowest executables take about 20 s a run alone, several times
#       that under the load)
#
# Exit code 0 when nothing failed.
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=20
copies=$(nproc)
[ "$copies" -lt 2 ] && copies=2
load=$(nproc)
presets=asan,tsan
filter='*'
executables='.*'
limit=
while getopts "r:c:l:p:f:e:t:" opt; do
  case $opt in
    r) repeat=$OPTARG ;;
    c) copies=$OPTARG ;;
    l) load=$OPTARG ;;
    p) presets=$OPTARG ;;
    f) filter=$OPTARG ;;
    e) executables=$OPTARG ;;
    t) limit=$OPTARG ;;
    *) sed -n '2,22p' "$0"; exit 2 ;;
  esac
done
[ -n "$limit" ] || limit=$((150 * repeat))

scripts/install-deps.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}

work=$(mktemp -d "${TMPDIR:-/tmp}/hora-stress.XXXXXX")
loaders=()
stop_load() {
  for p in "${loaders[@]}"; do kill "$p" 2>/dev/null || true; done
  loaders=()
}
trap 'stop_load' EXIT

for preset in ${presets//,/ }; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target threaded_tests -j "$(nproc)"
done

for i in $(seq 1 "$load"); do
  ( while :; do :; done ) &
  loaders+=($!)
done

failed=0
for preset in ${presets//,/ }; do
  list=build/$preset/threaded_tests.txt
  [ -f "$list" ] || { echo "no $list"; exit 2; }
  while read -r exe; do
    [ -n "$exe" ] || continue
    name=$(basename "$exe")
    [[ $name =~ ^($executables)$ ]] || continue
    echo "== $preset $name: $copies copies x $repeat repeats"
    pids=()
    for c in $(seq 1 "$copies"); do
      dir=$work/$preset-$name-$c
      mkdir -p "$dir/tmp" "$dir/state"
      # Each copy has its own temporary and state directories, so copies
      # never share files.
      ( cd "$dir" || exit
        rc=0
        TMPDIR=$dir/tmp HORA_PERSISTENCY_DIR=$dir/state \
          timeout --kill-after=10 "$limit" "$exe" --gtest_repeat="$repeat" \
          --gtest_filter="$filter" >"$dir/out.log" 2>&1 || rc=$?
        echo "$rc" >"$dir/rc" ) &
      pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || true; done
    for c in $(seq 1 "$copies"); do
      dir=$work/$preset-$name-$c
      rc=$(cat "$dir/rc")
      if [ "$rc" != 0 ]; then
        failed=1
        # One line per failed run of a test: the ones with a duration.
        tests=$(grep -E '^\[  FAILED  \] .*\([0-9]+ ms\)$' "$dir/out.log" |
                awk '{print $4}' | tr -d ',' | sort | uniq -c | sed 's/^ */    /' || true)
        case $rc in
          124|137) why="hung (killed after ${limit}s)" ;;
          *) why="exit code $rc" ;;
        esac
        echo "  copy $c: $why, log $dir/out.log"
        [ -n "$tests" ] && echo "$tests"
        grep -m3 -E 'ERROR: (Address|Thread|Leak)Sanitizer|runtime error:|WARNING: ThreadSanitizer' \
          "$dir/out.log" | sed 's/^/    /' || true
      fi
    done
  done <"$list"
done

stop_load
if [ "$failed" = 0 ]; then
  echo "stress: no test failed"
  rm -rf "$work"
else
  echo "stress: failures above; logs in $work"
fi
exit "$failed"
