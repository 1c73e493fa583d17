#!/usr/bin/env bash
# Makes a short clip with picture, sound and Korean subtitles for a first look at the player,
# unless it is already there. Argument: the clip's path (a Matroska file); the subtitles go
# beside it under the same base name with ".srt".
set -euo pipefail
clip="$1"
subs="${clip%.*}.srt"
dir="$(dirname "$clip")"
mkdir -p "$dir"

# Both files are written under temporary names and moved into place only when complete, so
# an interrupted run leaves nothing that a later run would mistake for a finished demo.
tmp=""
trap 'rm -f "$tmp"' EXIT
# gst-launch may answer Ctrl-C by stopping and exiting 0; without this trap the shortened clip
# would be moved into place.
trap 'exit 130' INT TERM

if [ ! -s "$clip" ]; then
    tmp="$(mktemp -p "$dir" .demo.XXXXXX)"
    # 8 seconds: 240 frames at 30 fps, and 80 buffers of 4800 samples at 48 kHz. Both sources
    # end by themselves. No -e: an interrupted clip is thrown away anyway, and with -e a Ctrl-C
    # midway could leave gst-launch waiting for an end of stream that never came.
    gst-launch-1.0 -q \
        videotestsrc pattern=smpte num-buffers=240 \
        ! video/x-raw,format=I420,width=640,height=360,framerate=30/1 \
        ! x264enc speed-preset=faster ! h264parse ! queue ! mux. \
        audiotestsrc wave=sine freq=440 volume=0.1 samplesperbuffer=4800 num-buffers=80 \
        ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! vorbisenc ! queue ! mux. \
        matroskamux name=mux ! filesink location="$tmp"
    chmod 644 "$tmp"
    mv -f "$tmp" "$clip"
fi

if [ ! -s "$subs" ]; then
    tmp="$(mktemp -p "$dir" .demo.XXXXXX)"
    cat >"$tmp" <<'EOF'
1
00:00:00,500 --> 00:00:03,000
비레오에 오신 것을 환영합니다

2
00:00:03,000 --> 00:00:05,500
화면과 소리와 자막이 보이면 준비가 끝난 것입니다

3
00:00:05,500 --> 00:00:07,500
이 영상은 방금 만들어졌습니다
EOF
    chmod 644 "$tmp"
    mv -f "$tmp" "$subs"
fi
