#!/bin/sh
# Whole-process comparison on one core: one 60 s, 44.1 kHz, 16-bit stereo noise file is
# equalized by mveq-render and by SoX's and ffmpeg's chains of peaking equalizers at the
# same centres, Q and gains (32 and 10 bands). Each command is timed whole (start-up, file
# reading, filtering, writing), best of three; the ratios come from this one run.
#   bench/compare.sh [build-dir]     (default build/native; builds mveq-render there)
set -e
cd "$(dirname "$0")/.."
build="${1:-build/native}"
for tool in sox ffmpeg; do
    if ! command -v "$tool" >/dev/null; then
        echo "installing $tool"
        sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$tool" >/dev/null
    fi
done
[ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null
cmake --build "$build" --target mveq-render -j"$(nproc)" >/dev/null
render="$PWD/$build/mveq-render"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=""
command -v taskset >/dev/null && pin="taskset -c 0"

sox -R -n -r 44100 -b 16 -c 2 "$work/in.wav" synth 60 pinknoise vol 0.5
frames=$((60 * 44100))

# Gains: a fixed pattern within +-6 dB, the same for every tool.
gains32="3,-2,6,0,-6,4,2,-3,5,1,-1,2,3,-4,6,-2,1,0,2,-5,3,1,-2,4,-1,2,0,-3,5,2,-6,3"
gains10="3,-2,6,0,-6,4,2,-3,5,1"

# Best wall time of three runs of a command, in seconds.
best_of_three() {
    best=""
    for run in 1 2 3; do
        t0=$(date +%s.%N)
        $pin "$@" >/dev/null 2>&1
        t1=$(date +%s.%N)
        best=$(echo "$t0 $t1 $best" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
    done
    echo "$best"
}

for layout in "5 32 $gains32" "0 10 $gains10"; do
    set -- $layout
    mode=$1 bands=$2 gains=$3
    sox_chain="" ffmpeg_chain=""
    i=1
    for line in $("$render" --print-bands --mode "$mode" --rate 44100 | awk '{ print $1 ":" $2 }'); do
        f=${line%%:*} q=${line##*:}
        g=$(echo "$gains" | cut -d, -f$i)
        sox_chain="$sox_chain equalizer $f ${q}q $g"
        ffmpeg_chain="$ffmpeg_chain${ffmpeg_chain:+,}equalizer=f=$f:t=q:w=$q:g=$g"
        i=$((i + 1))
    done

    t_mveq=$(best_of_three "$render" --mode "$mode" --gains "$gains" "$work/in.wav" "$work/mveq.wav")
    t_sox=$(best_of_three sox -D "$work/in.wav" "$work/sox.wav" $sox_chain)
    t_ffmpeg=$(best_of_three ffmpeg -nostdin -y -threads 1 -filter_threads 1 -i "$work/in.wav" \
        -af "$ffmpeg_chain" -c:a pcm_s16le "$work/ffmpeg.wav")

    # The chains must do the same filtering: the level of each output's difference from
    # mveq-render's (rounding and the tools' own sample formats remain).
    diff_db() { sox -m -v 1 "$work/mveq.wav" -v -1 "$1" -n stats 2>&1 | awk '/RMS lev dB/ { print $4 }'; }
    d_sox=$(diff_db "$work/sox.wav")
    d_ffmpeg=$(diff_db "$work/ffmpeg.wav")

    echo "== $bands bands, 60 s 44.1 kHz 16-bit stereo, whole process, one core"
    awk -v n="$frames" -v m="$t_mveq" -v s="$t_sox" -v f="$t_ffmpeg" -v ds="$d_sox" -v df="$d_ffmpeg" 'BEGIN {
        printf "  %-12s %8.3f s %10.2f M frames/s\n", "mveq-render", m, n / m / 1e6
        printf "  %-12s %8.3f s %10.2f M frames/s   mveq-render is %.1fx faster; difference %s dBFS RMS\n", "sox", s, n / s / 1e6, s / m, ds
        printf "  %-12s %8.3f s %10.2f M frames/s   mveq-render is %.1fx faster; difference %s dBFS RMS\n", "ffmpeg", f, n / f / 1e6, f / m, df
    }'
done
