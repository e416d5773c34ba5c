#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz targets: edge and broken WAV files derived from the
real cut fuzz/corpus/wav_reader/real-16bit-mono-48k.wav, the texts a stored setting may hold,
target curves in every format the settings program reads, and REGEDIT4 files. Plain Python,
deterministic; the build uses the committed files."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")
PCM_GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


def chunk(tag, body, pad=True):
    data = tag + struct.pack("<I", len(body)) + body
    return data + (b"\0" if pad and len(body) % 2 else b"")


def riff(*chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


def fmt(tag=1, channels=1, rate=48000, bits=16, align=None, extra=b""):
    align = channels * bits // 8 if align is None else align
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra


def extensible(sub_format, channels=1, bits=16):
    tail = struct.pack("<HHI", 22, bits, 4 if channels == 1 else 3)
    guid = struct.pack("<H", sub_format) + PCM_GUID_TAIL
    return fmt(0xFFFE, channels, 48000, bits, extra=tail + guid)


def with_size(file, at, size):
    return file[:at] + struct.pack("<I", size) + file[at + 4:]


def wav_seeds(audio):
    info = chunk(b"LIST", b"INFO" + chunk(b"INAM", b"Front\0") + chunk(b"ISFT", b"sox\0"))
    pcm = chunk(b"fmt ", fmt())
    good = riff(pcm, chunk(b"data", audio))
    return {
        "edge-riff-only.wav": good[:12],
        "edge-cut-in-fmt.wav": good[:30],
        "edge-cut-in-data.wav": good[:200],
        "edge-empty-data.wav": riff(chunk(b"fmt ", fmt()), chunk(b"data", b"")),
        "edge-data-size-ffffffff.wav": with_size(good, 40, 0xFFFFFFFF),
        "edge-data-size-0-audio-after.wav": with_size(good, 40, 0),
        "edge-riff-size-0.wav": with_size(good, 4, 0),
        "edge-list-info-first.wav": riff(info, chunk(b"fmt ", fmt()), chunk(b"data", audio)),
        "edge-odd-junk-padded.wav": riff(pcm, chunk(b"JUNK", b"abc"), chunk(b"data", audio)),
        "edge-odd-chunk-unpadded-at-end.wav": riff(pcm, chunk(b"JUNK", b"abc", pad=False)),
        "edge-data-before-fmt.wav": riff(chunk(b"data", audio), chunk(b"fmt ", fmt())),
        "edge-fmt-18.wav": riff(chunk(b"fmt ", fmt(extra=b"\0\0")), chunk(b"data", audio)),
        "edge-two-fmt.wav": riff(chunk(b"fmt ", fmt(channels=2)), pcm, chunk(b"data", audio)),
        "edge-extensible-pcm.wav": riff(chunk(b"fmt ", extensible(1)), chunk(b"data", audio)),
        "edge-extensible-float.wav":
            riff(chunk(b"fmt ", extensible(3, bits=32)), chunk(b"data", audio)),
        "edge-extensible-fmt-16.wav": riff(chunk(b"fmt ", fmt(0xFFFE)), chunk(b"data", audio)),
        "edge-block-align.wav": riff(chunk(b"fmt ", fmt(align=4)), chunk(b"data", audio)),
        "edge-half-frame.wav": riff(chunk(b"fmt ", fmt()), chunk(b"data", audio[:101])),
        "edge-rate-0.wav": riff(chunk(b"fmt ", fmt(rate=0)), chunk(b"data", audio)),
        "edge-channels-0.wav": riff(chunk(b"fmt ", fmt(channels=0)), chunk(b"data", audio)),
        "edge-12-bit.wav": riff(chunk(b"fmt ", fmt(bits=12, align=2)), chunk(b"data", audio)),
        "edge-list-after-data.wav": riff(pcm, chunk(b"data", audio), info),
        "edge-odd-data-then-chunk.wav":
            riff(chunk(b"fmt ", fmt(bits=8)), chunk(b"data", audio[:101]), info),
        "edge-tail-after-riff.wav": good + b"ID3\x03\x00\x00\x00\x00\x00\x0a",
        "edge-data-size-0-then-chunk.wav": riff(pcm, chunk(b"data", b""), info),
    }


SETTINGS_TEXTS = [
    "0", "5", "7", "-1", "900", "-1800", "1800", " +7", "\t\n-12", "4x", "x4", "", "-", "+",
    " + 5", "2147483647", "2147483648", "-2147483648", "99999999999", "-99999999999",
    "000000001", "1e3", "0x10", "\uff19", " 900\r\n", "-0", "123456789012",
]


CURVES = {
    "table-autoeq.csv": "frequency,raw,error,smoothed,error_smoothed,equalization\n"
                        "20.0,5.1,1.2,5.0,1.1,-3.4\n1000.0,0.0,0.0,0.0,0.0,0.0\n"
                        "10000.0,-2.5,-1.0,-2.4,-1.1,4.2\n20000.0,-9.0,-4.0,-8.8,-3.9,6.0\n",
    "table-semicolon-comma.csv": "\ufeffFrequency;Gain\r\n20;1,5\r\n1000;-2,25\r\n16000;0,75\r\n",
    "table-tab.txt": "freq\tdb\n100\t1\n200\t2\n400\t-1.5\n",
    "table-rew.txt": "* REW export\n* Freq(Hz) SPL(dB)\n20 80.5\n1000 79\n20000 75\n",
    "table-quoted-header.csv": "\"frequency\",\"target\"\n10,1\n20,2\n",
    "table-no-header.txt": "20 1\n30 2\n",
    "graphic-short.txt": "# from a tool\nPreamp: -3 dB\nGraphicEQ: 25 0.5; 50 1.5; 100 -2;\n",
    "graphic-not-rising.txt": "GraphicEQ: 20 1; 20 2; 10 0",
    "graphic-not-finite.txt": "GraphicEQ: 20 1; 30 1e999",
    "filters-shapes.txt": "Preamp: -4.5 dB\r\nFilter 1: ON LS Fc 80 Hz Gain 3 dB Q 0.71\r\n"
                          "Filter 2: ON PEQ Fc 1000 Hz Gain -2 dB BW Oct 1.0\r\n"
                          "Filter 3: OFF PK Fc 2000 Hz Gain 9 dB Q 2\r\n"
                          "Filter 4: ON HS Fc 8000 Hz Gain 4 dB Q 0.71\r\n",
    "filters-unknown-type.txt": "Filter 1: ON XX Fc 100 Hz Gain 1 dB Q 1",
    "filters-no-q.txt": "Preamp: -3 dB\nFilter 1: ON PK Fc 100 Hz Gain 1 dB",
    "filters-cookbook-types.txt": "Filter 1: ON HP Fc 20 Hz\nFilter 2: ON LPQ Fc 18000 Hz Q 0.5\n"
                                  "Filter 3: ON BP Fc 1000 Hz BW Oct 2\nFilter 4: ON NO Fc 50 Hz Q 8\n"
                                  "Filter 5: ON AP Fc 500 Hz Q 1\nFilter 6: ON LS 6dB Fc 100 Hz Gain 4 dB\n"
                                  "Filter 7: ON HSC 12 dB Fc 8000 Hz Gain -3 dB\n"
                                  "Filter 8: ON LSC Fc 200 Hz Gain 2 dB S 0.8\nFilter 9: ON LP Fc 16000 Hz\n"
                                  "Filter 10: ON HPQ Fc 30 Hz Q 0.9\n",
    "config-channels.txt": "Device: Speakers\nPreamp: -2 dB\nChannel: R\n"
                           "Filter: ON PK Fc 1000 Hz Gain 6 dB Q 1\nChannel: L\n"
                           "Filter 1: ON LS 6dB Fc 100 Hz Gain 4 dB\nChannel: ALL\n"
                           "GraphicEQ: 20 1; 1000 0; 20000 -2\nInclude: more.txt\nCopy: L=R\n"
                           "Eval: x = 1\n",
    "table-title-unsorted.csv": "\"Frequency Response Reference, 1/24 octave\"\n"
                                "Frequency (Hz),SPL (dB)\n40,81\n20,80\n40,82\n1000,79\n",
    "table-utf16le-bom.csv": ("frequency,raw\r\n20,1\r\n1000,0\r\n16000,-2\r\n", "utf-16-le-bom"),
    "table-utf16le.csv": ("frequency,raw\r\n20,1\r\n1000,0\r\n", "utf-16-le"),
    "graphic-utf16be.txt": ("GraphicEQ: 20 -1; 40 3; 30 0", "utf-16-be-bom"),
    "table-out-of-range.csv": "frequency,gain\n20,1\n30,1e300\n",
    "filters-gain-300.txt": "Filter 1: ON PK Fc 1000 Hz Gain 300 dB Q 1\n",
}

KEY = "[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]"
REG_FILES = {
    "exported.reg": "REGEDIT4\r\n\r\n" + KEY + "\r\n\"Mode\"=\"0\"\r\n"
                    + "".join("\"EQ%d\"=\"%d\"\r\n" % (b, (b * 377) % 3601 - 1800) for b in range(10))
                    + "\r\n",
    "version5-bom.reg": "\ufeffWindows Registry Editor Version 5.00\n\n; written by hand\n" + KEY
                        + "\n\"Mode\"=\"4\"\n\"EQ0\"=\"-1800\"\n",
    "types-and-removals.reg": "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n@=\"x\"\n\n" + KEY
                              + "\n\"Mode\"=dword:00000003\n\"EQ0\"=hex:34,32,00\n"
                              + "\"EQ1\"=hex(7):61,00,\\\n  62,00,00,00\n\"EQ2\"=-\n"
                              + "\"Quote \\\"and\\\\\"=\"a\\\\b\"\n",
    "key-removed.reg": "REGEDIT4\n\n" + KEY + "\n\"EQ0\"=\"900\"\n\n[-" + KEY[1:] + "\n",
    "utf16.reg": "\ufffe",
    "value-before-key.reg": "REGEDIT4\n\"Mode\"=\"1\"\n",
    "open-quote.reg": "REGEDIT4\n" + KEY + "\n\"EQ0\"=\"12\n",
    "regedit-export-utf16.reg": ("Windows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]\r\n"
                                 "\"Mode\"=\"2\"\r\n\"EQ0\"=\"-1781\"\r\n\r\n", "utf-16-le-bom"),
    "utf16-no-mark.reg": ("REGEDIT4\r\n\r\n" + KEY + "\r\n\"EQ1\"=\"50\"\r\n", "utf-16-le"),
    "wow6432node.reg": "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirovane\\"
                       "Vantor Equalizer]\r\n\"Mode\"=\"1\"\r\n\"EQ3\"=\"-250\"\r\n",
    "virtualstore.reg": "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\"
                        "MACHINE\\SOFTWARE\\WOW6432Node\\Mirovane\\Vantor Equalizer]\r\n"
                        "\"EQ0\"=\"900\"\r\n",
    "hklm-lower-case.reg": "REGEDIT4\r\n[hklm\\software\\mirovane\\vantor equalizer]\r\n"
                           "\"mode\"=\"3\"\r\n",
}


def write_texts(folder, texts):
    os.makedirs(folder, exist_ok=True)
    encodings = {"utf-16-le-bom": lambda t: b"\xff\xfe" + t.encode("utf-16-le"),
                 "utf-16-le": lambda t: t.encode("utf-16-le"),
                 "utf-16-be-bom": lambda t: b"\xfe\xff" + t.encode("utf-16-be")}
    for name, text in texts.items():
        if isinstance(text, tuple):
            data = encodings[text[1]](text[0])
        else:
            data = b"\xff\xfe" if text == "\ufffe" else text.encode("utf-8")
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    wav_dir = os.path.join(ROOT, "wav_reader")
    with open(os.path.join(wav_dir, "real-16bit-mono-48k.wav"), "rb") as f:
        real = f.read()
    audio = real[44:44 + 256]
    for name, data in wav_seeds(audio).items():
        with open(os.path.join(wav_dir, name), "wb") as f:
            f.write(data)
    write_texts(os.path.join(ROOT, "target_curve"), CURVES)
    write_texts(os.path.join(ROOT, "regedit_file"), REG_FILES)
    text_dir = os.path.join(ROOT, "settings_text")
    for i, text in enumerate(SETTINGS_TEXTS):
        with open(os.path.join(text_dir, "text-%02d" % i), "wb") as f:
            f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
