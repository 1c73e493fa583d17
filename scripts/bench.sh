#!/usr/bin/env bash
# Builds, then runs every benchmark (engine against a plain GStreamer baseline)
# under a virtual X server and prints their lines, with their default rounds.
# BENCH_PLAYER_ROUNDS sets the rounds of the whole-player benchmarks (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
for bench in build/bench/bench_*; do
  [ -x "$bench" ] || continue
  name=$(basename "$bench")
  # The whole-player benchmarks run last, with their peers (below).
  case "$name" in bench_player*) continue ;; esac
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

# The whole player against gst-play-1.0 and mpv, each as a user starts it, on
# a display of its own. mpv is installed when missing and this can (as root or
# with sudo); without it its columns say "n/a".
if [ -x build/bench/bench_player ]; then
  if ! command -v mpv >/dev/null; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && SUDO="sudo -n"
    if [ "$(id -u)" -eq 0 ] || [ -n "$SUDO" ]; then
      export DEBIAN_FRONTEND=noninteractive
      { $SUDO apt-get install -y -q --no-install-recommends mpv ||
        { $SUDO apt-get update -q && $SUDO apt-get install -y -q --no-install-recommends mpv; }
      } >build/bench/mpv-install.log 2>&1 || echo "mpv could not be installed (build/bench/mpv-install.log)"
    else
      echo "mpv is missing and cannot be installed here: its figures are n/a"
    fi
  fi
  rounds="${BENCH_PLAYER_ROUNDS:-5}"
  echo "== bench_player"
  xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_player --rounds "$rounds" \
    2>build/bench/bench_player.log
  if [ -x build/bench/bench_player_ui ]; then
    echo "== bench_player_ui"
    xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_player_ui --rounds "$rounds" \
      2>build/bench/bench_player_ui.log
  fi
fi
