// What the plug-in should hold, written out plainly from its documented rules and nothing
// of its code: the stored-value rules, a plain peaking cascade and the block conversions.
// Also the registry access and the guarded sample blocks the tests use.
#include <algorithm>
#include <windows.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/band_layouts.h"
#include "validator.h"

namespace validator {

namespace {
const char kKeyPath[] = "Software\\Mirovane\\Vantor Equalizer";
}

// ---- registry ------------------------------------------------------------------------

namespace reg {

void deleteKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeyPath), RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyPath); }

bool keyExists()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Stores any type and bytes, malformed ones too, and creates the key when missing. A failure is
// silent and shows up only when the value is read back.
void writeRaw(const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void writeText(const char* name, const std::string& text)
{
    // The terminating zero is stored as well, so "1800" takes 5 bytes. It counts towards
    // parseStored's limit of 9: eight characters fit, nine do not.
    writeRaw(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void deleteValue(const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

// Asks for the size first, then for the bytes. A value of no bytes is found and gives empty data.
// When the key can't be opened, the caller's type is left as it was.
bool readRaw(const char* name, std::vector<BYTE>& data, DWORD* type)
{
    data.clear();
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0, valueType = 0;
    bool found = RegQueryValueExA(key, name, nullptr, &valueType, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        data.assign(size, 0);
        if (size) found = RegQueryValueExA(key, name, nullptr, &valueType, data.data(), &size) == ERROR_SUCCESS;
        data.resize(size);
    }
    RegCloseKey(key);
    if (type) *type = valueType;
    return found;
}

std::string readText(const char* name)
{
    std::vector<BYTE> data;
    if (!readRaw(name, data)) return "<missing>";
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::vector<std::string> valueNames()
{
    std::vector<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

std::string bandName(int band)
{
    char name[16];
    snprintf(name, sizeof name, "EQ%d", band);
    return name;
}

}  // namespace reg

// ---- the stored-value rules ------------------------------------------------------------

int Settings::bands() const { return bandCountTable[mode]; }

// Reads a stored number in the manner of atoi: leading blanks, one sign, then digits up to the
// first other byte, so " -12x" gives -12. When it returns false, for want of a digit or for too
// much data, value is untouched, and loadLikePlugin relies on that to keep its mode.
bool parseStored(const std::vector<BYTE>& data, bool present, int& value)
{
    // The plug-in offers 9 bytes of a zeroed 10-byte buffer: more data reads as nothing.
    if (!present || data.size() > 9) return false;
    // At most nine bytes are copied in, so the tenth stays zero and ends the loops below.
    char text[10] = {};
    memcpy(text, data.data(), data.size());
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long number = 0;  // at most nine digits fit: no overflow
    while (*p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
    value = static_cast<int>(negative ? -number : number);
    return true;
}

// Overlays the stored values on the settings passed in: a missing key, or a gain that doesn't
// parse, leaves what was there. Mode is read first because it decides how many bands are looked
// up.
void loadLikePlugin(Settings& settings)
{
    if (!reg::keyExists()) return;
    std::vector<BYTE> data;
    int mode = settings.mode;
    bool present = reg::readRaw("Mode", data);
    parseStored(data, present, mode);
    // The remainder keeps the sign in C++: 8 becomes 2, and -1 stays -1 until the next line makes
    // it 5.
    mode %= 6;
    if (mode < 0) mode += 6;
    settings.mode = mode;
    for (int band = 0; band < settings.bands(); ++band) {
        int hundredths;
        present = reg::readRaw(reg::bandName(band).c_str(), data);
        // A stored gain beyond the knobs' travel loads as the nearest end of it.
        if (parseStored(data, present, hundredths))
            settings.gains[band] = std::min(18.0, std::max(-18.0, hundredths * 0.01));
    }
}

void expectGainsWithinTravel(const Settings& settings, Report& report, const char* context)
{
    for (int band = 0; band < settings.bands(); ++band)
        if (!report.expect(settings.gains[band] >= -18.0 && settings.gains[band] <= 18.0,
                           "%s: band %d loads as %g dB, beyond +-18 dB", context, band,
                           settings.gains[band]))
            return;
}

std::string gainText(double gainDb)
{
    char text[32];
    // The cast cuts towards zero: 0.29 * 100.0 is a little under 29 in binary and gives "28".
    snprintf(text, sizeof text, "%d", static_cast<int>(gainDb * 100.0));
    return text;
}

// Maps a height of 0 to +18 dB, 50 to 0 and 100 to -18, then clamps. The signed cast makes
// 0xFFFFFFFF act as -1, which computes to 18.36 and is held at 18.
double gainForHeight(unsigned y)
{
    double gain = 18.0 - static_cast<double>(static_cast<int>(2 * y)) * 18.0 * 0.01;
    if (gain < -18.0) gain = -18.0;
    if (gain > 18.0) gain = 18.0;
    return gain;
}

void storeSettings(int mode, const int* hundredths, int count)
{
    reg::writeText("Mode", std::to_string(mode));
    for (int band = 0; band < count; ++band) reg::writeText(reg::bandName(band).c_str(), std::to_string(hundredths[band]));
}

// ---- the plain cascade -------------------------------------------------------------------

void PlainBank::design(int mode, int sampleRate)
{
    if (mode < 0 || mode > 5) return;
    usedBands = bandCountTable[mode];
    bandsBelowNyquist = usedBands;
    const double bw = mode < 2 ? 1.0 : mode < 4 ? 2.0 / 3.0 : 1.0 / 3.0;
    double f = 1000.0;
    const double lowest = labelHz[mode][0];
    // Steps down from 1000 Hz to the first centre below the lowest label. With octave steps and a
    // label of 31.5, it goes 500, 250, 125, 62.5 and stops at 31.25.
    if (1000.0 >= lowest) {
        const double r = pow(2.0, bw);
        f = f / r;
        while (f >= lowest) f = f / r;
    }
    // Q from the bandwidth: for one octave 1 / (1.4142 - 0.7071), about 1.414.
    const double Q = 1.0 / (pow(2.0, bw * 0.5) - pow(2.0, bw * -0.5));
    const double fs = sampleRate, twoQ = Q + Q, r = pow(2.0, bw);
    for (int i = 0; i < usedBands; ++i) {
        if (f + f >= fs * (1.0 - 1e-9) && bandsBelowNyquist == usedBands) bandsBelowNyquist = i;
        const double w = (f * 6.283185307179586) / fs;
        alpha[i] = sin(w) / twoQ;
        cosw[i] = cos(w);
        setBandGain(i, 0.0);
        f = r * f;
    }
    memset(x, 0, sizeof x);
    memset(y, 0, sizeof y);
}

void PlainBank::setBandGain(int band, double gainDb)
{
    // With b0 at 1 and the rest at 0, the band's output is exactly its input.
    if (band >= bandsBelowNyquist && band < usedBands) {
        b0[band] = 1.0, b2[band] = 0.0, a1[band] = 0.0, negA2[band] = 0.0;
        return;
    }
    // Square root of the linear gain, as the boost is split between numerator and denominator: +18
    // dB gives an A of about 2.82, and 0 dB gives 1, where numerator and denominator match.
    const double A = sqrt(pow(10.0, gainDb * 0.05));
    const double q = alpha[band] / A;
    const double g = 1.0 / (q + 1.0);
    const double t = A * alpha[band];
    b0[band] = (t + 1.0) * g;
    b2[band] = (1.0 - t) * g;
    a1[band] = (g * cosw[band]) * -2.0;
    negA2[band] = -((1.0 - q) * g);
}

double PlainBank::processSample(double v)
{
    for (int i = 0; i < usedBands; ++i) {
        x[i][0] = v;
        const double x1 = x[i][1], x2 = x[i][2], y1 = y[i][1], y2 = y[i][2];
        double out = (x1 - y1) * a1[i];
        out = out + negA2[i] * y2;
        out = out + v * b0[i];
        out = out + x2 * b2[i];
        y[i][2] = y1;
        y[i][0] = out;
        y[i][1] = out;
        x[i][2] = x1;
        x[i][1] = v;
        v = out;
    }
    return v;
}

// ---- the block path ------------------------------------------------------------------

bool knownFormat(int bits, int channels)
{
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && (channels == 1 || channels == 2);
}

int bytesPerSample(int bits) { return bits / 8; }

// The lowest code of each width, which filterOne never writes, as it clamps to minus the limit:
// 16-bit output stops at -32767 and 8-bit output at 1.
int64_t forbiddenCode(int bits)
{
    switch (bits) {
    case 8: return 0;
    case 16: return -32768;
    case 24: return -8388608;
    default: return INT32_MIN;
    }
}

int64_t readCode(const uint8_t* p, int bits)
{
    switch (bits) {
    case 8: return p[0];
    case 16: return static_cast<int16_t>(p[0] | p[1] << 8);
    // Builds the three bytes in the top of 32 bits and shifts back down, which copies the sign: 00
    // 00 80 gives -8388608.
    case 24: return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24) >> 8;
    default: return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
}

namespace {

void filterOne(uint8_t* p, int bits, PlainBank& bank)
{
    const int64_t code = readCode(p, bits);
    double in, limit;
    switch (bits) {
    case 8: in = static_cast<double>(code - 128) * (1.0 / 128); limit = 127.0; break;
    case 16: in = static_cast<double>(code) * (1.0 / 32768); limit = 32767.0; break;
    case 24: in = static_cast<double>(code) * (1.0 / 8388608); limit = 8388607.0; break;
    default: in = static_cast<double>(code) * (1.0 / 2147483648.0); limit = 2147483647.0; break;
    }
    // Input is divided by 32768 but output multiplied by 32767, so 16-bit samples change even with
    // no bands: 16384 becomes 16383.5 and is cut to 16383.
    double v = bank.processSample(in) * limit;
    // Clamped before the cast, which is undefined for a NaN or a value out of range. A NaN becomes
    // the lowest output.
    if (v > limit)
        v = limit;
    else if (v < -limit || std::isnan(v))
        v = -limit;
    int64_t out = static_cast<int64_t>(v);
    if (bits == 8) out += 128;
    for (int i = 0; i < bits / 8; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(out) >> (8 * i));
}

}  // namespace

namespace {

// The plug-in's documented recovery: a bank whose history holds a NaN or an infinity when
// new gains arrive starts over from silence.
void restartIfNotFinite(PlainBank& bank)
{
    for (int band = 0; band < 32; ++band)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(bank.x[band][k]) || !std::isfinite(bank.y[band][k])) {
                memset(bank.x, 0, sizeof bank.x);
                memset(bank.y, 0, sizeof bank.y);
                return;
            }
}

}  // namespace

// Both channels get the same gains. Call it after design, which resets the bands to 0 dB.
void ReferencePath::applyGains()
{
    for (int band = 0; band < settings.bands(); ++band) {
        left.setBandGain(band, settings.gains[band]);
        right.setBandGain(band, settings.gains[band]);
    }
    restartIfNotFinite(left);
    restartIfNotFinite(right);
}

// Before the first design in process there is no rate to work with, so the settings are just kept.
// A mode change redesigns and clears the history; with the same mode a finite history stays and
// just the gains move.
void ReferencePath::publish(const Settings& s)
{
    const int oldMode = settings.mode;
    settings = s;
    if (!designed) return;
    if (s.mode != oldMode) {
        left.design(s.mode, rate);
        right.design(s.mode, rate);
    }
    applyGains();
}

int ReferencePath::process(uint8_t* samples, int frames, int bits, int channels, int sampleRate)
{
    // Comes before the format check, so a call with no frames or an unknown format still takes up
    // a new rate. Until a positive rate arrives, the banks have no bands.
    if (sampleRate > 0 && (!designed || sampleRate != rate)) {
        left.design(settings.mode, sampleRate);
        right.design(settings.mode, sampleRate);
        applyGains();
        designed = true;
        rate = sampleRate;
    }
    if (frames <= 0 || !knownFormat(bits, channels)) return frames;
    // The plug-in filters with flush-to-zero set (results that would be subnormal become 0,
    // so silence after a burst never crawls); the reference does the same arithmetic.
    const unsigned savedMode = _mm_getcsr();
    // 0x8000 is the flush-to-zero bit of MXCSR. The register belongs to the thread, so the saved
    // value is put back after the loop.
    _mm_setcsr(savedMode | 0x8000);
    const int step = bytesPerSample(bits);
    uint8_t* p = samples;
    for (int n = 0; n < frames; ++n) {
        filterOne(p, bits, left);
        p += step;
        if (channels == 2) {
            filterOne(p, bits, right);
            p += step;
        }
    }
    _mm_setcsr(savedMode);
    return frames;
}

// ---- guarded blocks --------------------------------------------------------------------

namespace {
constexpr size_t kGuard = 64;
constexpr size_t kPage = 4096;
}

GuardedBlock::GuardedBlock(size_t size, uint32_t guardSeed, bool againstPage)
    : bytes(size), pattern(static_cast<uint8_t>(guardSeed | 1)), trailingGuard(againstPage ? 0 : kGuard)
{
    // [guard][block][guard] ends exactly where an inaccessible page begins; without the
    // trailing guard the block itself ends there, so even a read past it faults.
    // With a trailing guard the block starts at any address, odd ones included: a host's
    // buffer promises no alignment.
    const size_t used = kGuard + bytes + trailingGuard + (trailingGuard ? (guardSeed >> 8) % 16 : 0);
    // For 1000 bytes without a trailing guard, used is 1064: one page, with the block at offset
    // 3096 ending at 4096. With guard seed 0x305, a trailing guard and 3 spare bytes make 1131,
    // and the block starts at 3029.
    const size_t pages = (used + kPage - 1) / kPage;
    reserved = (pages + 1) * kPage;
    base = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserved, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base + pages * kPage, kPage, PAGE_NOACCESS, &old);
    uint8_t* start = base + pages * kPage - used;
    memset(start, pattern, kGuard);
    block = start + kGuard;
    memset(block + bytes, pattern ^ 0xFF, trailingGuard);
}

GuardedBlock::~GuardedBlock() { VirtualFree(base, 0, MEM_RELEASE); }

// Finds stray writes next to the block; a stray read leaves no trace here and shows up as a fault
// if it reaches the inaccessible page.
bool GuardedBlock::guardsIntact() const
{
    for (size_t i = 1; i <= kGuard; ++i)
        if (block[-static_cast<ptrdiff_t>(i)] != pattern) return false;
    for (size_t i = 0; i < trailingGuard; ++i)
        if (block[bytes + i] != static_cast<uint8_t>(pattern ^ 0xFF)) return false;
    return true;
}

void fillNoise(uint8_t* p, size_t bytes, TestRandom& random)
{
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(random.next() >> 3);
}

}  // namespace validator
