#!/usr/bin/env bash
# Builds, then runs every benchmark (engine against a plain GStreamer baseline)
# under a virtual X server and prints their lines, with their default rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
for bench in build/bench/bench_*; do
  [ -x "$bench" ] || continue
  name=$(basename "$bench")
  echo "== $name"
  # The engine's call log goes to standard error; keep it out of the figures.
  xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" 2>"build/bench/$name.log"
done

# The video chain's own cost without GL: real-time playback into a fake sink,
# then the same span's instruction counts under callgrind, which do not vary
# with whatever else the machine is doing.
echo "== bench_video_chain fakesink"
xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_video_chain fakesink 5 \
  2>build/bench/bench_video_chain-fakesink.log
echo "== bench_video_chain instruction counts"
declare -A count
for side in ours baseline; do
  count[$side]=$(xvfb-run -a valgrind --tool=callgrind --instr-atstart=no \
    --callgrind-out-file="build/bench/callgrind.$side.out" \
    build/bench/bench_video_chain count "$side" 2>&1 | sed -n 's/.*Collected : //p')
done
echo "instructions ours ${count[ours]}, baseline ${count[baseline]}, ratio" \
  "$(awk -v a="${count[ours]}" -v b="${count[baseline]}" 'BEGIN { printf "%.2fx", a / b }')"
