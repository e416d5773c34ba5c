// The oracle for whole blocks: the sample conversion, clipping and interleaving written out
// plainly, one sample at a time, over banks that the test designs itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/denormal_mode.h"
#include "engine/filter_bank.h"

// The banks keep their filter history from one process call to the next, so one object follows one
// stream: blocks compared in sequence must come in the order the module gets them.
struct ReferenceEqualizer {
    FilterBank left{}, right{};

    ReferenceEqualizer() = default;  // undesigned banks, as the module's before the first design
    ReferenceEqualizer(int mode, int sampleRate, const double* gains)
    {
        left.design(mode, sampleRate);
        right.design(mode, sampleRate);
        for (int band = 0; band < bandCountTable[mode]; ++band) {
            left.setBandGain(band, gains[band]);
            right.setBandGain(band, gains[band]);
        }
    }

    // NaN compares false with both limits, so without isnan it would reach the cast, which is
    // undefined for it. The limits are symmetric and the cast drops the fraction: -1.5 becomes -1.
    static int32_t toInteger(double v, double limit)
    {
        if (v > limit) return static_cast<int32_t>(limit);
        if (v < -limit || std::isnan(v)) return static_cast<int32_t>(-limit);
        return static_cast<int32_t>(v);
    }

    static int64_t readSample(const uint8_t* p, int bits)
    {
        switch (bits) {
        case 8: return p[0];
        case 16: return static_cast<int16_t>(p[0] | p[1] << 8);
        // The three bytes fill the top of the word so that the sign lands in bit 31, and the shift
        // right copies it down: 00 00 80 reads as -8388608.
        case 24:
            return static_cast<int32_t>(
                       static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >>
                   8;
        default:
            return static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                                        static_cast<uint32_t>(p[3]) << 24);
        }
    }

    // Scales in by 2^(n-1) but out by 2^(n-1) - 1, so even an undesigned bank changes the sample:
    // at 16 bits 32767 gives 32766.00003 and comes out as 32766.
    void filter(uint8_t* p, int bits, FilterBank& bank)
    {
        const int64_t s = readSample(p, bits);
        double x, limit;
        switch (bits) {
        case 8:
            x = (s - 128) * (1.0 / 128);
            limit = 127.0;
            break;
        case 16:
            x = s * (1.0 / 32768);
            limit = 32767.0;
            break;
        case 24:
            x = s * (1.0 / 8388608);
            limit = 8388607.0;
            break;
        default:
            x = s * (1.0 / 2147483648.0);
            limit = 2147483647.0;
            break;
        }
        int32_t v = toInteger(bank.processSample(x) * limit, limit);
        // Clipped to -127..127, the 8-bit result becomes 1..255, centred on 128 again.
        if (bits == 8) v += 128;
        for (int i = 0; i < bits / 8; ++i)
            p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }

    // Under the same flush-to-zero mode as processSampleBlock, so subnormals cannot part them.
    void process(std::vector<uint8_t>& block, int frames, int bits, int channels)
    {
        const FlushDenormalsScope flushDenormals;
        uint8_t* p = block.data();
        const int bytes = bits / 8;
        for (int n = 0; n < frames; ++n) {
            filter(p, bits, left);
            p += bytes;
            if (channels == 2) {
                filter(p, bits, right);
                p += bytes;
            }
        }
    }
};
