#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs hora in the
# foreground with its log on the console. Ctrl-C ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target hora -j "$(nproc)"
exec build/release/app/hora
