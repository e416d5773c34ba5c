// The wavefront driver shared by the SSE2 and AVX2 kernels. Included by each kernel file
// inside its own anonymous namespace (the AVX2 one under an AVX2 target pragma), after
// every system header, so the two compilations of these templates never merge at link
// time and the SSE2 path never runs an AVX2-encoded copy. It includes nothing itself.
//
// A lanes policy L supplies the vector type V of L::width doubles and:
//   load, store (aligned), sub, mul, add, select(mask, a, b) = mask ? a : b,
//   active(band, newest, oldest): lanes whose band lies in [oldest, newest],
//   shiftIn(below, y1): each lane's input, the y1 of the band before it (the lowest lane
//     takes the top of `below`, the group under it or the block's input),
//   input(left, right): the block's next sample as a `below` vector.
//
// The state holds, per lane (band * channels + channel), the history and coefficients of
// that band and channel. Band i at step t filters sample t - i: its input is band i - 1's
// newest output, still in y1 because the groups of a step run from the top band down.

constexpr int kCascadeLanes = 2 * kMaxBands;

struct alignas(32) CascadeState {
    double x1[kCascadeLanes], x2[kCascadeLanes], y1[kCascadeLanes], y2[kCascadeLanes];
    double a1[kCascadeLanes], negA2[kCascadeLanes], b0[kCascadeLanes], b2[kCascadeLanes];
    // Each lane's band as a double, lanes past the last band counted as the last band: the
    // masks of the steps in which only part of the cascade has a sample to work on.
    double band[kCascadeLanes];
};

// Padding lanes (past the last band) get zero history and coefficients; their outputs are
// never read, so whatever they compute cannot reach the block.
inline void loadBanks(CascadeState& s, FilterBank* const* banks, int channels, int bands, int lanes)
{
    for (int c = 0; c < channels; ++c) {
        const FilterBank& bank = *banks[c];
        for (int band = 0, lane = c; band < bands; ++band, lane += channels) {
            s.x1[lane] = bank.xState[band][1];
            s.x2[lane] = bank.xState[band][2];
            s.y1[lane] = bank.yState[band][1];
            s.y2[lane] = bank.yState[band][2];
            s.a1[lane] = bank.feedback[band].a1;
            s.negA2[lane] = bank.feedback[band].negA2;
            s.b0[lane] = bank.feedforward[band].b0;
            s.b2[lane] = bank.feedforward[band].b2;
            s.band[lane] = band;
        }
    }
    for (int lane = bands * channels; lane < lanes; ++lane) {
        s.x1[lane] = s.x2[lane] = s.y1[lane] = s.y2[lane] = 0.0;
        s.a1[lane] = s.negA2[lane] = s.b0[lane] = s.b2[lane] = 0.0;
        s.band[lane] = bands - 1;
    }
}

// Slot 0 of each history equals slot 1 after every processSample; kept so for the oracle.
inline void storeBanks(const CascadeState& s, FilterBank* const* banks, int channels, int bands)
{
    for (int c = 0; c < channels; ++c) {
        FilterBank& bank = *banks[c];
        for (int band = 0, lane = c; band < bands; ++band, lane += channels) {
            bank.xState[band][0] = bank.xState[band][1] = s.x1[lane];
            bank.xState[band][2] = s.x2[lane];
            bank.yState[band][0] = bank.yState[band][1] = s.y1[lane];
            bank.yState[band][2] = s.y2[lane];
        }
    }
}

// One group of bands for one step, in the order of FilterBank::processSample.
template <class L, bool Masked>
inline void filterGroup(CascadeState& s, int o, typename L::V below, typename L::V y1,
                        typename L::V mask)
{
    using V = typename L::V;
    const V v = L::shiftIn(below, y1);
    const V x1 = L::load(s.x1 + o), x2 = L::load(s.x2 + o), y2 = L::load(s.y2 + o);
    V y = L::mul(L::sub(x1, y1), L::load(s.a1 + o));
    y = L::add(y, L::mul(L::load(s.negA2 + o), y2));
    y = L::add(y, L::mul(v, L::load(s.b0 + o)));
    y = L::add(y, L::mul(x2, L::load(s.b2 + o)));
    if (Masked) {
        L::store(s.x2 + o, L::select(mask, x1, x2));
        L::store(s.x1 + o, L::select(mask, v, x1));
        L::store(s.y2 + o, L::select(mask, y1, y2));
        L::store(s.y1 + o, L::select(mask, y, y1));
    } else {
        L::store(s.x2 + o, x1);
        L::store(s.x1 + o, v);
        L::store(s.y2 + o, y1);
        L::store(s.y1 + o, y);
    }
}

// Every band has a sample in this step.
template <class L>
inline void fullStep(CascadeState& s, int groups, typename L::V input)
{
    using V = typename L::V;
    constexpr int W = L::width;
    V y1 = L::load(s.y1 + (groups - 1) * W);
    for (int o = (groups - 1) * W; o > 0; o -= W) {
        const V below = L::load(s.y1 + o - W);
        filterGroup<L, false>(s, o, below, y1, below);
        y1 = below;
    }
    filterGroup<L, false>(s, 0, input, y1, input);
}

// K steps in which every band has a sample, each group of bands taking all K before the
// next group: the history and coefficients are loaded and stored once per K samples
// instead of once per sample. The groups go from the bottom up, each handing the group
// above its outputs before and during these steps. seq ends as the top group's outputs:
// seq[k + 1] is its output of step k.
//
// x1 is neither loaded nor stored here. While the wavefront runs, band i's newest input is
// band i - 1's output before its newest, which is band i - 1's y2: shiftIn(below's y2,
// own y2). fixInputHistory writes x1 back before any other step needs it.
template <class L, int K>
inline void fullSteps(CascadeState& s, int groups, const typename L::V* input, typename L::V* seq)
{
    using V = typename L::V;
    constexpr int W = L::width;
    V below[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) below[k] = input[k];
    V belowY2 = L::input(s.x1[0], s.x1[1]);  // band 0's newest input, as a `below`
    for (int o = 0; o < groups * W; o += W) {
        const V a1 = L::load(s.a1 + o), negA2 = L::load(s.negA2 + o);
        const V b0 = L::load(s.b0 + o), b2 = L::load(s.b2 + o);
        seq[0] = L::load(s.y1 + o);
        V y2 = L::load(s.y2 + o);
        V x1 = L::shiftIn(belowY2, y2), x2 = L::load(s.x2 + o);
        belowY2 = y2;
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            const V y1 = seq[k];
            const V v = L::shiftIn(below[k], y1);
            V y = L::mul(L::sub(x1, y1), a1);
            y = L::add(y, L::mul(negA2, y2));
            y = L::add(y, L::mul(v, b0));
            y = L::add(y, L::mul(x2, b2));
            x2 = x1;
            x1 = v;
            y2 = y1;
            seq[k + 1] = y;
        }
        L::store(s.x2 + o, x2);
        L::store(s.y1 + o, seq[K]);
        L::store(s.y2 + o, y2);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) below[k] = seq[k];
    }
    L::store(s.x1, L::shiftIn(input[K - 1], L::load(s.y2)));  // band 0 keeps its input in x1
}

// After full steps, x1 from each band's below y2 (see fullSteps). Band 0's lanes of group 0
// were stored by the last fullSteps.
template <class L>
inline void fixInputHistory(CascadeState& s, int groups)
{
    constexpr int W = L::width;
    for (int o = (groups - 1) * W; o > 0; o -= W)
        L::store(s.x1 + o, L::shiftIn(L::load(s.y2 + o - W), L::load(s.y2 + o)));
}

// Only bands oldest..newest (as lanes' band numbers) have a sample in this step: the
// wavefront entering the cascade at the start of a block or leaving it at the end.
template <class L>
inline void partialStep(CascadeState& s, int channels, int bandLo, int bandHi, double newest,
                        double oldest, typename L::V input)
{
    using V = typename L::V;
    constexpr int W = L::width;
    const int first = bandLo * channels / W * W, last = (bandHi * channels + channels - 1) / W * W;
    V y1 = L::load(s.y1 + last);
    for (int o = last; o >= first; o -= W) {
        const V below = o > 0 ? L::load(s.y1 + o - W) : input;
        // Only a group at either edge of the wavefront can be part active: mask just those.
        if (s.band[o] >= oldest && s.band[o + W - 1] <= newest)
            filterGroup<L, false>(s, o, below, y1, below);
        else
            filterGroup<L, true>(s, o, below, y1, L::active(s.band + o, newest, oldest));
        y1 = below;
    }
}

// Writes the last band's newest output for both channels: scale, clip exactly as
// clipToPcm does (max first, so NaN becomes the lower limit), truncate.
template <class F>
inline void writeStereo(uint8_t* p, const double* y)
{
    const __m128d limit = _mm_set1_pd(F::outScale);
    __m128d v = _mm_mul_pd(_mm_load_pd(y), limit);
    v = _mm_min_pd(_mm_max_pd(v, _mm_sub_pd(_mm_setzero_pd(), limit)), limit);
    const __m128i n = _mm_cvttpd_epi32(v);
    F::write(p, _mm_cvtsi128_si32(n));
    F::write(p + F::bytes, _mm_cvtsi128_si32(_mm_srli_si128(n, 4)));
}

// One frame of the last band's newest outputs, y[0] (and y[1] for stereo).
template <class F, int Channels>
inline void writeFrame(uint8_t* q, const double* y)
{
    if (Channels == 2)
        writeStereo<F>(q, y);
    else
        F::write(q, clipToPcm(y[0] * F::outScale, F::outScale));
}

template <class F, class L, int Channels>
void runWavefront(CascadeState& s, uint8_t* p, int frames, int bands)
{
    using V = typename L::V;
    constexpr int stride = Channels * F::bytes;
    const int groups = (bands * Channels + L::width - 1) / L::width;
    const double* const last = s.y1 + (bands - 1) * Channels;

    auto inputAt = [&](int t) -> V {
        if (t >= frames) return L::input(0.0, 0.0);
        const uint8_t* q = p + static_cast<intptr_t>(t) * stride;
        return L::input(F::read(q), Channels == 2 ? F::read(q + F::bytes) : 0.0);
    };
    auto outputAt = [&](int t) {
        const int n = t - (bands - 1);
        if (n < 0 || n >= frames) return;
        writeFrame<F, Channels>(p + static_cast<intptr_t>(n) * stride, last);
    };
    auto partial = [&](int t) {
        const int bandLo = t - (frames - 1) > 0 ? t - (frames - 1) : 0;
        const int bandHi = t < bands - 1 ? t : bands - 1;
        partialStep<L>(s, Channels, bandLo, bandHi, t, t - (frames - 1), inputAt(t));
        outputAt(t);
    };

    const int steps = frames + bands - 1;
    int t = 0;
    for (; t < bands - 1 && t < steps; ++t) partial(t);
    // The last band's lanes in the top group's vectors.
    const int topLane = (bands - 1) * Channels - (groups - 1) * L::width;
    constexpr int K = 2;  // 4 measured no faster: each group's steps are serial
    const int visitsFrom = t;
    for (; t + K <= frames; t += K) {
        V input[K], seq[K + 1] = {};  // filled by fullSteps: groups >= 1
        for (int k = 0; k < K; ++k) input[k] = inputAt(t + k);
        fullSteps<L, K>(s, groups, input, seq);
        alignas(32) double outs[K][L::width];
        for (int k = 0; k < K; ++k) L::store(outs[k], seq[k + 1]);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            uint8_t* out = p + static_cast<intptr_t>(t + k - (bands - 1)) * stride;
            writeFrame<F, Channels>(out, outs[k] + topLane);
        }
    }
    if (t > visitsFrom) fixInputHistory<L>(s, groups);
    for (; t < frames; ++t) {
        fullStep<L>(s, groups, inputAt(t));
        writeFrame<F, Channels>(p + static_cast<intptr_t>(t - (bands - 1)) * stride, last);
    }
    for (; t < steps; ++t) partial(t);
}

// The whole job for one kernel: check, copy the banks in, run the format, copy back.
template <class Stereo, class Mono>
bool runBanks(CascadeState& s, uint8_t* p, int frames, int bits, int channels, FilterBank& left,
              FilterBank& right)
{
    const int bands = left.usedBands;
    if (bands <= 0 || bands > kMaxBands || (channels == 2 && right.usedBands != bands)) return false;
    if (frames <= 0) return true;
    FilterBank* const banks[2] = {&left, &right};
    if (channels == 2) {
        const int lanes = (2 * bands + Stereo::width - 1) / Stereo::width * Stereo::width;
        loadBanks(s, banks, 2, bands, lanes);
        switch (bits) {
        case 8: runWavefront<Pcm<8>, Stereo, 2>(s, p, frames, bands); break;
        case 16: runWavefront<Pcm<16>, Stereo, 2>(s, p, frames, bands); break;
        case 24: runWavefront<Pcm<24>, Stereo, 2>(s, p, frames, bands); break;
        default: runWavefront<Pcm<32>, Stereo, 2>(s, p, frames, bands); break;
        }
        storeBanks(s, banks, 2, bands);
    } else {
        const int lanes = (bands + Mono::width - 1) / Mono::width * Mono::width;
        loadBanks(s, banks, 1, bands, lanes);
        switch (bits) {
        case 8: runWavefront<Pcm<8>, Mono, 1>(s, p, frames, bands); break;
        case 16: runWavefront<Pcm<16>, Mono, 1>(s, p, frames, bands); break;
        case 24: runWavefront<Pcm<24>, Mono, 1>(s, p, frames, bands); break;
        default: runWavefront<Pcm<32>, Mono, 1>(s, p, frames, bands); break;
        }
        storeBanks(s, banks, 1, bands);
    }
    return true;
}
