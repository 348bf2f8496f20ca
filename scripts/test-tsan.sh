#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the tests labelled "threaded".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target threaded_tests -j "$(nproc)"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
ctest --preset tsan -j "$(nproc)" --output-on-failure
