#!/usr/bin/env bash
# Builds the player and starts it; arguments are files to open. Without any, it opens a short
# demo clip made under build/demo/ on first use.
set -euo pipefail
# The files stay relative to the caller's folder, so the script does not change folder.
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" Vireo

# The player draws into X11 windows: in a Wayland session those of XWayland, which names
# itself in DISPLAY.
if [ -z "${DISPLAY:-}" ]; then
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        echo "Vireo needs an X display: this Wayland session has no XWayland (DISPLAY is not" \
            "set); install XWayland, or turn it on in the compositor's settings." >&2
    else
        echo "Vireo needs an X display: DISPLAY is not set (on a headless machine, run it" \
            "inside xvfb-run)." >&2
    fi
    exit 1
fi
if command -v xdpyinfo >/dev/null \
    && ! timeout 5 xdpyinfo >/dev/null 2>&1; then
    echo "Vireo needs an X display: cannot reach DISPLAY=$DISPLAY." >&2
    exit 1
fi

if [ $# -eq 0 ]; then
    demo="$root/build/demo/Vireo demo.mkv"
    bash "$root/scripts/make-demo.sh" "$demo"
    set -- "$demo"
fi
exec "$root/build/bundle/Vireo" "$@"
