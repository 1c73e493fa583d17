#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/.
# Arguments are targets to build (default: everything). The configuration is
# set in full at every run, so whatever another script built there before, the
# tree holds the tests and benchmarks that this one expects.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIREO_BUILD_APP=ON -DVIREO_BUILD_TESTS=ON -DVIREO_BUILD_BENCH=ON -DVIREO_SANITIZE=OFF >/dev/null
if [ $# -eq 0 ]; then
  cmake --build build --parallel
else
  cmake --build build --parallel --target "$@"
fi
