#!/usr/bin/env bash
# Builds the player and starts it; arguments are files to open.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DVIREO_BUILD_TESTS=OFF -DVIREO_BUILD_BENCH=OFF
exec build/bundle/Vireo "$@"
