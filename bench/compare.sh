#!/bin/sh
# Whole-process comparison on one core: one 60 s, 44.1 kHz, 16-bit stereo noise file is
# equalized by mveq-render and by SoX's and ffmpeg's chains of peaking equalizers at the
# same centres, Q and gains (32 and 10 bands). Each command is timed whole (start-up, file
# reading, filtering, writing). The tools take turns, ROUNDS times (default 7), so that a
# busy machine slows them alike: each tool's best time, and the median of the rounds'
# paired ratios (tool's time / mveq-render's in the same round).
#   [ROUNDS=N] [CORE=C] bench/compare.sh [build-dir]   (default build/native, core 0)
# SoX and ffmpeg are installed (apt-get, as root or through sudo) when missing.
set -e
cd "$(dirname "$0")/.."
build="${1:-build/native}"
for tool in sox ffmpeg; do
    if ! command -v "$tool" >/dev/null; then
        echo "installing $tool"
        sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$tool" >/dev/null
    fi
done
[ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null
cmake --build "$build" --target mveq-render -j"$(tools/jobs)" >/dev/null
render="$PWD/$build/mveq-render"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=""
command -v taskset >/dev/null && pin="taskset -c ${CORE:-0}"
rounds=${ROUNDS:-7}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds on ${pin:-any core}"

sox -R -n -r 44100 -b 16 -c 2 "$work/in.wav" synth 60 pinknoise vol 0.5
frames=$((60 * 44100))

# Gains: a fixed pattern within +-6 dB, the same for every tool.
gains32="3,-2,6,0,-6,4,2,-3,5,1,-1,2,3,-4,6,-2,1,0,2,-5,3,1,-2,4,-1,2,0,-3,5,2,-6,3"
gains10="3,-2,6,0,-6,4,2,-3,5,1"

# Wall time of one run of a command writing the file $1, in seconds. Every tool writes a new
# file: the previous run's output is removed and the disk cache flushed beforehand, so that
# no tool's time includes freeing or writing back what another run left.
time_once() {
    rm -f "$1"
    shift
    sync
    t0=$(date +%s.%N)
    $pin "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    echo "$t0 $t1" | awk '{ print $2 - $1 }'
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

    times=""  # one line per round: mveq sox ffmpeg
    for round in $(seq "$rounds"); do
        t_mveq=$(time_once "$work/mveq.wav" \
            "$render" --mode "$mode" --gains "$gains" "$work/in.wav" "$work/mveq.wav")
        t_sox=$(time_once "$work/sox.wav" sox -D "$work/in.wav" "$work/sox.wav" $sox_chain)
        t_ffmpeg=$(time_once "$work/ffmpeg.wav" ffmpeg -nostdin -y -threads 1 -filter_threads 1 \
            -i "$work/in.wav" -af "$ffmpeg_chain" -c:a pcm_s16le "$work/ffmpeg.wav")
        times="$times$t_mveq $t_sox $t_ffmpeg
"
    done

    # The chains must do the same filtering: the level of each output's difference from
    # mveq-render's (rounding and the tools' own sample formats remain).
    diff_db() { sox -m -v 1 "$work/mveq.wav" -v -1 "$1" -n stats 2>&1 | awk '/RMS lev dB/ { print $4 }'; }
    d_sox=$(diff_db "$work/sox.wav")
    d_ffmpeg=$(diff_db "$work/ffmpeg.wav")

    echo "== $bands bands, 60 s 44.1 kHz 16-bit stereo, whole process, $rounds rounds"
    [ -n "$VERBOSE" ] && printf %s "$times"
    printf %s "$times" | awk -v n="$frames" -v ds="$d_sox" -v df="$d_ffmpeg" '
        function median(a, k,   i, j, t) {
            for (i = 1; i <= k; ++i)
                for (j = i + 1; j <= k; ++j)
                    if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
        }
        NF == 3 {
            ++k; rs[k] = $2 / $1; rf[k] = $3 / $1
            if (k == 1 || $1 < m) m = $1
            if (k == 1 || $2 < s) s = $2
            if (k == 1 || $3 < f) f = $3
        }
        END {
            printf "  %-12s %8s %12s  %s\n", "", "best", "frames/s", "mveq-render faster: paired, best"
            printf "  %-12s %7.3fs %10.2f M\n", "mveq-render", m, n / m / 1e6
            printf "  %-12s %7.3fs %10.2f M  %5.1fx %5.1fx   difference %s dBFS RMS\n", "sox", s,
                n / s / 1e6, median(rs, k), s / m, ds
            printf "  %-12s %7.3fs %10.2f M  %5.1fx %5.1fx   difference %s dBFS RMS\n", "ffmpeg", f,
                n / f / 1e6, median(rf, k), f / m, df
        }'
done
