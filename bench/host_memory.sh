#!/bin/sh
# Peak memory and time of mveq_host.exe under Wine on long files, and its output against
# mveq-render's of the same audio (blocks of a million frames) byte for byte:
#   - 2 hours of 44.1 kHz 16-bit stereo pink noise (1.27 GB)
#   - 10 minutes of 192 kHz 24-bit stereo pink noise (691 MB)
# Max RSS from /usr/bin/time -v includes Wine itself, so Wine alone (cmd /c exit) and a run
# on one second of audio give the baselines. The prefix's server runs persistently, outside
# what is measured. The files are made by SoX in a temporary folder and removed afterwards.
#   bench/host_memory.sh [win32-build] [native-build]   (defaults build/win32, build/native)
set -e
cd "$(dirname "$0")/.."
win="${1:-build/win32}"
native="${2:-build/native}"
cmake --build "$win" --target mveq_host dsp_mveq -j8 >/dev/null
cmake --build "$native" --target mveq-render -j8 >/dev/null
render="$PWD/$native/mveq-render"
export WINEPREFIX="$PWD/$win/wineprefix" WINEDEBUG=-all
tools/wine-prefix-init "$WINEPREFIX"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same curve for both: 10 bands, whole dB.
gains="6,4,2,0,-3,-4,-2,1,4,6"
{
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]\n"Mode"="0"\n'
    band=0
    for g in $(echo "$gains" | tr , ' '); do
        printf '"EQ%d"="%d"\n' $band $((g * 100))
        band=$((band + 1))
    done
} > "$work/curve.reg"

sox -R -n -r 44100 -b 16 -c 2 "$work/short.wav" synth 1 pinknoise vol 0.5
sox -R -n -r 44100 -b 16 -c 2 "$work/cd-2h.wav" synth 7200 pinknoise vol 0.5
sox -R -n -r 192000 -b 24 -c 2 "$work/hires-10min.wav" synth 600 pinknoise vol 0.5

host="$PWD/$win/mveq_host.exe"
tools/with-display sh -c '
    work="$1" host="$2" render="$3" gains="$4"
    # A persistent server outside the measured processes; the curve in its registry.
    wineserver -p
    wine reg import "$work/curve.reg" >/dev/null 2>&1
    /usr/bin/time -v wine cmd /c exit >/dev/null 2>"$work/wine.time" </dev/null
    echo "wine alone (cmd /c exit): max RSS $(awk -F": " "/Maximum resident/ { print \$2 }" \
        "$work/wine.time") KB"
    for name in short cd-2h hires-10min; do
        /usr/bin/time -v wine "$host" "$work/$name.wav" --out "$work/$name.host.wav" \
            >/dev/null 2>"$work/$name.time"
        "$render" --mode 0 --gains "$gains" --block 1048576 \
            "$work/$name.wav" "$work/$name.render.wav"
        same=different
        cmp -s "$work/$name.host.wav" "$work/$name.render.wav" && same=bit-identical
        rss=$(awk -F": " "/Maximum resident/ { print \$2 }" "$work/$name.time")
        wall=$(awk -F": " "/Elapsed/ { print \$2 }" "$work/$name.time")
        echo "$name: $(stat -c %s "$work/$name.wav") bytes, max RSS $rss KB, $wall," \
            "output $same to mveq-render"
        rm -f "$work/$name.host.wav" "$work/$name.render.wav"
    done
    wineserver -k
' sh "$work" "$host" "$render" "$gains"
