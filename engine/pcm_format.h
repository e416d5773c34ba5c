// The sample formats of a block: how one sample is read into about -1..+1 and how a filter
// output, already scaled and clipped, is written back. Shared by the plain block loops and
// the fast cascade so both convert exactly alike. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <cstring>

// Clips a scaled filter output to +-limit, a NaN to -limit, and truncates it toward zero.
inline int32_t clipToPcm(double v, double limit)
{
    if (v > limit)
        v = limit;
    else if (!(v >= -limit))
        v = -limit;
    return static_cast<int32_t>(v);
}

// The input scale is 2^-(bits-1), the output scale 2^(bits-1) - 1, so full scale never wraps
// and the most negative code is never written.
template <int Bits>
struct Pcm;

template <>
struct Pcm<8> {
    static constexpr int bytes = 1;
    static constexpr double inScale = 0.0078125, outScale = 127.0;
    static int32_t readInt(const uint8_t* p) { return p[0] - 128; }
    static double read(const uint8_t* p) { return readInt(p) * inScale; }
    static void write(uint8_t* p, int32_t v) { p[0] = static_cast<uint8_t>(v + 128); }
};

template <>
struct Pcm<16> {
    static constexpr int bytes = 2;
    static constexpr double inScale = 0.000030517578125, outScale = 32767.0;
    static int32_t readInt(const uint8_t* p)
    {
        int16_t s;
        memcpy(&s, p, sizeof s);
        return s;
    }
    static double read(const uint8_t* p) { return readInt(p) * inScale; }
    static void write(uint8_t* p, int32_t v)
    {
        const int16_t s = static_cast<int16_t>(v);
        memcpy(p, &s, sizeof s);
    }
};

template <>
struct Pcm<24> {
    static constexpr int bytes = 3;
    static constexpr double inScale = 1.0 / 8388608.0, outScale = 8388607.0;
    static int32_t readInt(const uint8_t* p)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (p[1] << 8) |
                                    (static_cast<int8_t>(p[2]) * 65536));
    }
    static double read(const uint8_t* p) { return readInt(p) * inScale; }
    static void write(uint8_t* p, int32_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
        p[2] = static_cast<uint8_t>(u >> 16);
    }
};

template <>
struct Pcm<32> {
    static constexpr int bytes = 4;
    static constexpr double inScale = 1.0 / 2147483648.0, outScale = 2147483647.0;
    static int32_t readInt(const uint8_t* p)
    {
        int32_t s;
        memcpy(&s, p, sizeof s);
        return s;
    }
    static double read(const uint8_t* p) { return readInt(p) * inScale; }
    static void write(uint8_t* p, int32_t v) { memcpy(p, &v, sizeof v); }
};
