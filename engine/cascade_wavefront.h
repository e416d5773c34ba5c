// The wavefront driver shared by the SSE2 and AVX2 kernels. Included by each kernel file
// inside its own anonymous namespace (the AVX2 one under an AVX2 target pragma), after
// every system header, so the two compilations of these templates never merge at link
// time and the SSE2 path never runs an AVX2-encoded copy. It includes nothing itself.
//
// A lanes policy L supplies the vector type V of L::width doubles and:
//   load, store (aligned), sub, mul, add, select(mask, a, b) = mask ? a : b,
//   andNot(a, b) = ~a & b on masks, bandsBelow(n): the lanes of the first n bands of a group,
//   shiftIn(below, y1): each lane's input, the y1 of the band before it (the lowest lane
//     takes the top of `below`, the group under it or the block's input),
//   input(frame): a frame, (left, right) or (x, x) for mono, as a `below` vector,
//   frame(v, band): band `band` of a group vector as a frame, the same way round,
//   channel(lane), band(lane): whose history and coefficients a lane holds (the lane's
//     band counted from the group's first for padding lanes past the last band).
//
// The state holds, per lane, the history and coefficients of one band and channel; a group
// is the W lanes of one vector, W / channels neighbouring bands.

constexpr int kCascadeLanes = 2 * kMaxBands;
constexpr int kSteps = 2;  // steps per visit of a group at the edges of the wavefront

struct alignas(32) CascadeState {
    double x1[kCascadeLanes], x2[kCascadeLanes], y1[kCascadeLanes], y2[kCascadeLanes];
    double a1[kCascadeLanes], negA2[kCascadeLanes], b0[kCascadeLanes], b2[kCascadeLanes];
    // Where each lane's history lives in the banks (see locateLanes), and which banks in
    // which layout and state the lanes hold (see loadBanks).
    const double* xIn[kCascadeLanes];
    const double* yIn[kCascadeLanes];
    double* xOut[kCascadeLanes];
    double* yOut[kCascadeLanes];
    const FilterBank* banksHeld[2];
    int layoutHeld;
    unsigned versionHeld;  // 0: none
};

// The copies between the banks and the lanes, two lanes at a time (lo = (a[0], b[0]),
// hi = (a[1], b[1])).
inline void gatherLanes(const double* a, const double* b, double* lo, double* hi)
{
    const __m128d va = _mm_loadu_pd(a), vb = _mm_loadu_pd(b);
    _mm_store_pd(lo, _mm_unpacklo_pd(va, vb));
    _mm_store_pd(hi, _mm_unpackhi_pd(va, vb));
}

// Where each lane's history lives, set with its coefficients: slot 0 of the band's xState
// and yState. Padding lanes (past the last band) read zero history and coefficients and
// write their history to a scratch row: their outputs are never read, so whatever they
// compute cannot reach the block.
template <class L>
inline void locateLanes(CascadeState& s, FilterBank* const* banks, int bands, int lanes)
{
    alignas(16) static const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
    static double scratch[2][4];
    for (int lane = 0; lane < lanes; lane += 2) {
        const double* back[2];
        const double* forward[2];
        for (int i = 0; i < 2; ++i) {
            const int band = L::band(lane + i);
            FilterBank* const bank = band < bands ? banks[L::channel(lane + i)] : nullptr;
            s.xIn[lane + i] = bank ? bank->xState[band] : zeros;
            s.yIn[lane + i] = bank ? bank->yState[band] : zeros;
            s.xOut[lane + i] = bank ? bank->xState[band] : scratch[0];
            s.yOut[lane + i] = bank ? bank->yState[band] : scratch[1];
            back[i] = bank ? &bank->feedback[band].a1 : zeros;
            forward[i] = bank ? &bank->feedforward[band].b0 : zeros;
        }
        gatherLanes(back[0], back[1], s.a1 + lane, s.negA2 + lane);
        gatherLanes(forward[0], forward[1], s.b0 + lane, s.b2 + lane);
    }
}

// Copies the banks into the lanes, the history ((x1, x2) and (y1, y2) from slots 1 and 2)
// and the coefficients, unless the lanes hold these banks in this layout as `version` names
// them already (see runCascade; 0: unknown).
template <class L, int Channels>
inline void loadBanks(CascadeState& s, FilterBank* const* banks, int bands, int lanes,
                      unsigned version)
{
    const int layout = Channels * 64 + bands;
    if (version != 0 && version == s.versionHeld && s.banksHeld[0] == banks[0] &&
        s.banksHeld[1] == banks[1] && s.layoutHeld == layout)
        return;
    locateLanes<L>(s, banks, bands, lanes);
    for (int lane = 0; lane < lanes; lane += 2) {
        gatherLanes(s.xIn[lane] + 1, s.xIn[lane + 1] + 1, s.x1 + lane, s.x2 + lane);
        gatherLanes(s.yIn[lane] + 1, s.yIn[lane + 1] + 1, s.y1 + lane, s.y2 + lane);
    }
    s.banksHeld[0] = banks[0];
    s.banksHeld[1] = banks[1];
    s.layoutHeld = layout;
}

// (v, v, w): a history as processSample leaves it, slot 0 equal to slot 1. Slots 1 and 2 go
// in one store, the shape in which loadBanks reads them back at the next block.
inline void storeSlots(double* history, __m128d v, __m128d w)
{
    _mm_store_sd(history, v);
    _mm_storeu_pd(history + 1, _mm_unpacklo_pd(v, w));
}

inline void storeBanks(const CascadeState& s, int lanes)
{
    for (int lane = 0; lane < lanes; lane += 2) {
        const __m128d x1 = _mm_load_pd(s.x1 + lane), x2 = _mm_load_pd(s.x2 + lane);
        const __m128d y1 = _mm_load_pd(s.y1 + lane), y2 = _mm_load_pd(s.y2 + lane);
        storeSlots(s.xOut[lane], x1, x2);
        storeSlots(s.yOut[lane], y1, y2);
        storeSlots(s.xOut[lane + 1], _mm_unpackhi_pd(x1, x1), _mm_unpackhi_pd(x2, x2));
        storeSlots(s.yOut[lane + 1], _mm_unpackhi_pd(y1, y1), _mm_unpackhi_pd(y2, y2));
    }
}

// One step of the lanes at o, in the order of FilterBank::processSample: v is each lane's
// input.
//
// With eight vector registers (i686) the coefficients cannot stay in registers beside the
// history: the step reads them from the state where it uses them (memory operands), through
// a pointer the compiler cannot see through, instead of spilling copies to the stack.
template <class L>
inline typename L::V edgeStep(const CascadeState& s, int o, typename L::V v, typename L::V x1,
                              typename L::V x2, typename L::V y1, typename L::V y2)
{
    using V = typename L::V;
    const CascadeState* c = &s;
#if defined(__i386__)
    __asm__("" : "+r"(c));
#endif
    V y = L::mul(L::sub(x1, y1), L::load(c->a1 + o));
    y = L::add(y, L::mul(L::load(c->negA2 + o), y2));
    y = L::add(y, L::mul(v, L::load(c->b0 + o)));
    return L::add(y, L::mul(x2, L::load(c->b2 + o)));
}

// A group's history in registers across the steps of one visit.
template <class L>
struct GroupHistory {
    using V = typename L::V;
    V x1, x2, y1, y2;

    __attribute__((always_inline)) GroupHistory(const CascadeState& s, int o)
        : x1(L::load(s.x1 + o)), x2(L::load(s.x2 + o)), y1(L::load(s.y1 + o)), y2(L::load(s.y2 + o))
    {
    }
    __attribute__((always_inline)) void store(CascadeState& s, int o) const
    {
        L::store(s.x1 + o, x1);
        L::store(s.x2 + o, x2);
        L::store(s.y1 + o, y1);
        L::store(s.y2 + o, y2);
    }
    // The step's input v and output y become the newest history.
    __attribute__((always_inline)) void advance(V v, V y)
    {
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
    }
};

// One group for kSteps steps. below[k] is the input of step k (what the group under it held
// in y1 before the step, or the block's input); seq[0] gets the group's y1 on entry and
// seq[k + 1] its output of step k, the `below` of the group above. In the steps of bit set
// Masked only lanes with a frame in step k (mask[k]) take it; the others keep their history,
// so the wavefront enters and leaves the cascade in full-width vectors. Steps from Steps on
// have no frame in any lane and are skipped.
constexpr unsigned kAllMasked = (1u << kSteps) - 1;

template <class L, unsigned Masked, int Steps = kSteps>
__attribute__((always_inline)) inline void filterGroup(CascadeState& s, int o,
                                                       const typename L::V* below,
                                                       typename L::V* seq,
                                                       const typename L::V* mask)
{
    using V = typename L::V;
    GroupHistory<L> h(s, o);
    seq[0] = h.y1;
#pragma GCC unroll 8
    for (int k = 0; k < kSteps; ++k) {
        if (k >= Steps) {
            seq[k + 1] = h.y1;
            continue;
        }
        const V v = L::shiftIn(below[k], h.y1);
        const V y = edgeStep<L>(s, o, v, h.x1, h.x2, h.y1, h.y2);
        if (Masked >> k & 1) {
            h.x2 = L::select(mask[k], h.x1, h.x2);
            h.x1 = L::select(mask[k], v, h.x1);
            h.y2 = L::select(mask[k], h.y1, h.y2);
            h.y1 = L::select(mask[k], y, h.y1);
        } else {
            h.advance(v, y);
        }
        seq[k + 1] = h.y1;
    }
    h.store(s, o);
}

// As filterGroup masked, for a group of one band: its lanes have a frame in a step or none
// has, so the steps without one are skipped instead of computed and discarded.
template <class L>
__attribute__((always_inline)) inline void filterBandSteps(CascadeState& s, int o,
                                                           const typename L::V* below,
                                                           typename L::V* seq, const bool* active)
{
    using V = typename L::V;
    GroupHistory<L> h(s, o);
    seq[0] = h.y1;
#pragma GCC unroll 8
    for (int k = 0; k < kSteps; ++k) {
        if (active[k]) {
            const V v = L::shiftIn(below[k], h.y1);
            h.advance(v, edgeStep<L>(s, o, v, h.x1, h.x2, h.y1, h.y2));
        }
        seq[k + 1] = h.y1;
    }
    h.store(s, o);
}

// K steps of groups from .. to - 1, in which each of their bands has a frame and had one in
// the step before, each group taking all K before the next group: the history and
// coefficients are loaded and stored once per K frames. The groups go from the bottom up,
// each handing the group above its outputs before and during these steps; input[k] is the
// input of step k of group `from` (the group under it, or the block). seq[k + 1] ends as
// group to - 1's output of step k.
//
// x1 is stored only for group `from`. While the wavefront runs, band i's newest input is
// band i - 1's output before its newest, which is band i - 1's y2: shiftIn(below's y2,
// own y2). fixInputHistory writes x1 back before any other step needs it. Inlined: a call
// would leave below and seq in memory and, on i686, realign the stack per visit.
template <class L, int K>
__attribute__((always_inline)) inline void fullSteps(CascadeState& s, int from, int to,
                                                     const typename L::V* input, typename L::V* seq)
{
    using V = typename L::V;
    constexpr int W = L::width;
    V below[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) below[k] = input[k];
    // the first band's newest input, as a `below`
    V belowY2 = L::input(L::frame(L::load(s.x1 + from * W), 0));
    for (int o = from * W; o < to * W; o += W) {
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
    L::store(s.x1 + from * W, L::shiftIn(input[K - 1], L::load(s.y2 + from * W)));
}

// After full steps, x1 of groups from .. to - 1 from each band's below y2 (see fullSteps),
// while each of them and the group under it had a frame in the last step. Group 0 always
// holds its own.
template <class L>
inline void fixInputHistory(CascadeState& s, int from, int to)
{
    constexpr int W = L::width;
    for (int o = (to - 1) * W; o > 0 && o >= from * W; o -= W)
        L::store(s.x1 + o, L::shiftIn(L::load(s.y2 + o - W), L::load(s.y2 + o)));
}

// The groups whose x1 full steps left in their neighbours' y2 (see fullSteps).
struct DerivedInputs {
    int from = 0, to = 0;
};

// Before a visit whose full steps leave groups keepFrom .. keepTo - 1 derived: the x1 of the
// others written back.
template <class L>
inline void settleInputHistory(CascadeState& s, DerivedInputs& derived, int keepFrom, int keepTo)
{
    if (keepFrom >= keepTo) keepFrom = keepTo = derived.to;
    fixInputHistory<L>(s, derived.from, keepFrom < derived.to ? keepFrom : derived.to);
    fixInputHistory<L>(s, keepTo > derived.from ? keepTo : derived.from, derived.to);
    derived = {keepFrom, keepTo};
}

// Two frames' samples as int32 in the low lanes (four for stereo, two for mono), and back.
template <class F, int Count>
inline __m128i loadSamples(const uint8_t* p)
{
    int32_t v[4] = {};
    for (int i = 0; i < Count; ++i) v[i] = F::readInt(p + i * F::bytes);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
}

template <class F, int Count>
inline void storeSamples(uint8_t* p, __m128i n)
{
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), n);
    for (int i = 0; i < Count; ++i) F::write(p + i * F::bytes, v[i]);
}

template <>
inline __m128i loadSamples<Pcm<16>, 4>(const uint8_t* p)
{
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
}

template <>
inline __m128i loadSamples<Pcm<16>, 2>(const uint8_t* p)
{
    int32_t bits;
    memcpy(&bits, p, sizeof bits);
    const __m128i w = _mm_cvtsi32_si128(bits);
    return _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
}

template <>
inline void storeSamples<Pcm<16>, 4>(uint8_t* p, __m128i n)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(n, n));  // in range: exact
}

template <>
inline void storeSamples<Pcm<16>, 2>(uint8_t* p, __m128i n)
{
    const int32_t bits = _mm_cvtsi128_si32(_mm_packs_epi32(n, n));
    memcpy(p, &bits, sizeof bits);
}

template <>
inline __m128i loadSamples<Pcm<8>, 4>(const uint8_t* p)
{
    int32_t bits;
    memcpy(&bits, p, sizeof bits);
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero);
    return _mm_sub_epi32(w, _mm_set1_epi32(128));
}

template <>
inline void storeSamples<Pcm<8>, 4>(uint8_t* p, __m128i n)
{
    const __m128i w = _mm_packs_epi32(_mm_add_epi32(n, _mm_set1_epi32(128)), n);
    const int32_t bits = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
    memcpy(p, &bits, sizeof bits);
}

template <>
inline __m128i loadSamples<Pcm<32>, 4>(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <>
inline void storeSamples<Pcm<32>, 4>(uint8_t* p, __m128i n)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), n);
}

template <>
inline __m128i loadSamples<Pcm<32>, 2>(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <>
inline void storeSamples<Pcm<32>, 2>(uint8_t* p, __m128i n)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), n);
}

// Reads two frames: each as (left, right), or (x, x) for mono, scaled as F::read scales.
template <class F, int Channels>
inline void readTwoFrames(const uint8_t* p, __m128d& first, __m128d& second)
{
    const __m128i n = loadSamples<F, 2 * Channels>(p);
    const __m128d scale = _mm_set1_pd(F::inScale);
    const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(n), scale);  // exact: int32, then 2^-k
    if (Channels == 2) {
        first = lo;
        second = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(n, 0xEE)), scale);
    } else {
        first = _mm_unpacklo_pd(lo, lo);
        second = _mm_unpackhi_pd(lo, lo);
    }
}

// Scales, clips exactly as clipToPcm does (max first, so NaN becomes the lower limit) and
// truncates two outputs.
// One frame, for the last one of an odd-length block.
template <class F, int Channels>
inline __m128d readOneFrame(const uint8_t* p)
{
    const double left = F::read(p);
    return _mm_set_pd(Channels == 2 ? F::read(p + F::bytes) : left, left);
}

template <class F>
inline __m128i clipTwo(__m128d y)
{
    const __m128d limit = _mm_set1_pd(F::outScale);
    const __m128d v = _mm_mul_pd(y, limit);
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, _mm_sub_pd(_mm_setzero_pd(), limit)), limit));
}

// Writes two frames of the last band's outputs: (left, right) each, or for mono (first, second).
template <class F, int Channels>
inline void writeTwoFrames(uint8_t* p, __m128d first, __m128d second)
{
    if (Channels == 2)
        storeSamples<F, 4>(p, _mm_unpacklo_epi64(clipTwo<F>(first), clipTwo<F>(second)));
    else
        storeSamples<F, 2>(p, clipTwo<F>(_mm_unpacklo_pd(first, second)));
}

template <class F, int Channels>
inline void writeOneFrame(uint8_t* p, __m128d frame)
{
    const __m128i n = clipTwo<F>(frame);
    F::write(p, _mm_cvtsi128_si32(n));
    if (Channels == 2) F::write(p + F::bytes, _mm_cvtsi128_si32(_mm_srli_si128(n, 4)));
}

// Frames t .. t + K - 1, all in the block, as the `below` of group 0.
template <class F, class L, int Channels, int K>
inline void readInputs(const uint8_t* p, int t, typename L::V* input)
{
    constexpr intptr_t stride = Channels * F::bytes;
    static_assert(K % 2 == 0, "frames are converted two at a time");
    for (int k = 0; k < K; k += 2) {
        __m128d first, second;
        readTwoFrames<F, Channels>(p + (t + k) * stride, first, second);
        input[k] = L::input(first);
        input[k + 1] = L::input(second);
    }
}

// The top group's outputs of Count steps to the frames n, n + 1, ... they belong to (those
// that lie in the block).
template <class F, class L, int Channels, int Count>
__attribute__((always_inline)) inline void writeOutputs(const typename L::V* out, int topBand,
                                                        uint8_t* p, int n, int frames)
{
    constexpr intptr_t stride = Channels * F::bytes;
    static_assert(Count % 2 == 0, "frames are converted two at a time");
    for (int k = 0; k < Count; k += 2, n += 2) {
        const __m128d a = L::frame(out[k], topBand), b = L::frame(out[k + 1], topBand);
        if (n >= 0 && n + 2 <= frames) {
            writeTwoFrames<F, Channels>(p + n * stride, a, b);
        } else {
            if (n >= 0 && n < frames) writeOneFrame<F, Channels>(p + n * stride, a);
            if (n + 1 >= 0 && n + 1 < frames) writeOneFrame<F, Channels>(p + (n + 1) * stride, b);
        }
    }
}

// The block's input for steps t .. t + kSteps - 1 at the edges of the wavefront: zero
// past its end.
template <class F, class L, int Channels>
inline void edgeInputs(const uint8_t* p, int t, int frames, typename L::V* below)
{
    constexpr intptr_t stride = Channels * F::bytes;
    for (int k = 0; k < kSteps; k += 2) {
        __m128d first = _mm_setzero_pd(), second = _mm_setzero_pd();
        if (t + k + 2 <= frames)
            readTwoFrames<F, Channels>(p + (t + k) * stride, first, second);
        else if (t + k < frames)
            first = readOneFrame<F, Channels>(p + (t + k) * stride);
        below[k] = L::input(first);
        below[k + 1] = L::input(second);
    }
}

// In steps t and t + 1 of group g (first band `first`), the lanes with a frame: bands up to
// t + k - first have one, and those from t + k - first - (frames - 1) on (padding lanes
// count as bands above).
template <class L, int perGroup>
inline void edgeMasks(int t, int first, int frames, typename L::V* mask)
{
    for (int k = 0; k < kSteps; ++k) {
        const int started = t + k - first + 1, done = started - frames;
        mask[k] = L::andNot(L::bandsBelow(done < 0          ? 0
                                          : done > perGroup ? perGroup
                                                            : done),
                            L::bandsBelow(started < 0          ? 0
                                          : started > perGroup ? perGroup
                                                               : started));
    }
}

// Groups from .. to - 1 for steps t .. t + kSteps - 1 one by one: those wholly inside the
// wavefront unmasked, those at its edge masked. Inlined, so that below and seq stay in
// registers.
template <class L, int perGroup>
__attribute__((always_inline)) inline void edgeGroups(CascadeState& s, int from, int to, int t,
                                                      int frames, int bands, typename L::V* below,
                                                      typename L::V* seq)
{
    using V = typename L::V;
    for (int g = from; g < to; ++g) {
        const int first = g * perGroup, top = first + perGroup - 1;
        const int newest = top < bands - 1 ? top : bands - 1;
        if (t >= newest && t + kSteps - 1 <= first + frames - 1) {
            filterGroup<L, 0>(s, g * L::width, below, seq, nullptr);
        } else if (perGroup == 1) {
            bool active[kSteps];
            for (int k = 0; k < kSteps; ++k)
                active[k] = t + k >= first && t + k - first <= frames - 1;
            filterBandSteps<L>(s, g * L::width, below, seq, active);
        } else {
            V mask[kSteps];
            edgeMasks<L, perGroup>(t, first, frames, mask);
            filterGroup<L, kAllMasked>(s, g * L::width, below, seq, mask);
        }
#pragma GCC unroll 8
        for (int k = 0; k < kSteps; ++k) below[k] = seq[k];
    }
}

// Whether the groups inside the wavefront at its edges take the full steps' loop: measured
// faster with eight vector registers (i686) on both paths and natively with SSE2; natively
// the AVX2 visits per group are faster (the loop's derived x1 costs four-lane vectors
// shuffles that a load spares).
template <class L>
constexpr bool innerRunsAtEdges()
{
    return sizeof(void*) == 4 || L::width == 2;
}

// Steps t .. t + kSteps - 1 at the edges of the wavefront, group by group from the bottom
// up, each group taking the outputs of the one under it from before each step. Groups
// outside the wavefront (not started, or done with every frame of the block: under
// `lowest`) do not run. The run of groups whose bands all have a frame in step t - 1 to
// t + 1 takes the full steps' tight loop, the others edgeGroups. Inlined: on i686 a call per
// visit, with its stack realignment, weighs on short blocks.
template <class F, class L, int Channels>
__attribute__((always_inline)) inline void edgeVisit(CascadeState& s, uint8_t* p, int t, int frames,
                                                     int bands, int& lowest, DerivedInputs& derived)
{
    using V = typename L::V;
    constexpr int W = L::width, perGroup = W / Channels;
    const int groups = (bands * Channels + W - 1) / W;
    V below[kSteps], seq[kSteps + 1] = {};
    // the groups done with every frame: those whose top band took the last frame before t
    if (t + 1 - frames >= (lowest + 1) * perGroup) lowest = (t + 1 - frames) / perGroup;
    const int started = (t + kSteps - 1) / perGroup + 1;
    const int end = started < groups ? started : groups;
    // the first group not done in step t + 1, and the first not started in step t - 1
    const int notDone = t + kSteps > frames ? (t + kSteps - frames + perGroup - 1) / perGroup : 0;
    const int runFrom = notDone > lowest ? notDone : lowest;
    const int runTo = t >= bands ? groups : t / perGroup < end ? t / perGroup : end;
    const bool run = innerRunsAtEdges<L>() && runFrom < runTo;
    settleInputHistory<L>(s, derived, run ? runFrom + 1 : 0, run ? runTo : 0);
    if (lowest == 0)
        edgeInputs<F, L, Channels>(p, t, frames, below);
    else
        for (int k = 0; k < kSteps; ++k) below[k] = L::load(s.y1 + (lowest - 1) * W);
    edgeGroups<L, perGroup>(s, lowest, run ? runFrom : end, t, frames, bands, below, seq);
    if (run) {
        fullSteps<L, kSteps>(s, runFrom, runTo, below, seq);
        for (int k = 0; k < kSteps; ++k) below[k] = seq[k];
        edgeGroups<L, perGroup>(s, runTo, end, t, frames, bands, below, seq);
    }
    if (end < groups) return;  // the top band has no frame yet
    const int topBand = bands - 1 - (groups - 1) * perGroup;
    writeOutputs<F, L, Channels, kSteps>(seq + 1, topBand, p, t - (bands - 1), frames);
}

// A visit of edgeVisit's while the wavefront enters the cascade, for the common case in
// which its bookkeeping reduces to constants: every frame of steps t and t + 1 lies in the
// block, no band is done yet and the top group has not started. Groups under t / perGroup
// take the full steps' loop, the group entering takes both steps masked, those above wait.
// Spares the edge visit's general bounds and masks, which on i686 cost as much as the
// arithmetic of the few groups at the start.
template <class F, class L, int Channels>
__attribute__((always_inline)) inline void fillVisit(CascadeState& s, const uint8_t* p, int t,
                                                     DerivedInputs& derived)
{
    using V = typename L::V;
    constexpr int W = L::width, perGroup = W / Channels;
    static_assert(kSteps == 2, "one group enters per visit");
    const int entering = t / perGroup, first = entering * perGroup;
    V below[kSteps], seq[kSteps + 1] = {}, mask[kSteps];
    readInputs<F, L, Channels, kSteps>(p, t, below);
    if (entering > 0) {
        // the fill's earlier visits left groups 1 .. entering - 2 derived: still so
        fullSteps<L, kSteps>(s, 0, entering, below, seq);
        derived = {1, entering};
        for (int k = 0; k < kSteps; ++k) below[k] = seq[k];
    }
    for (int k = 0; k < kSteps; ++k) mask[k] = L::bandsBelow(t + k - first + 1);
    if (perGroup == 2)  // the second step has a frame in both bands
        filterGroup<L, 1>(s, entering * W, below, seq, mask);
    else
        filterGroup<L, kAllMasked>(s, entering * W, below, seq, mask);
}

// A visit of edgeVisit's while the wavefront leaves the cascade, once every band has
// started (t >= bands): band d = t + 1 - frames is the lowest with a frame in step t, so
// the groups under its group are done, its group takes both steps masked and all those
// above it the full steps' loop.
template <class F, class L, int Channels>
__attribute__((always_inline)) inline void drainVisit(CascadeState& s, uint8_t* p, int t,
                                                      int frames, int bands, DerivedInputs& derived)
{
    using V = typename L::V;
    constexpr int W = L::width, perGroup = W / Channels;
    const int groups = (bands * Channels + W - 1) / W;
    const int done = t + 1 - frames, low = done / perGroup, from = low + 1;
    V below[kSteps], seq[kSteps + 1] = {}, mask[kSteps];
    settleInputHistory<L>(s, derived, from < groups ? from + 1 : 0, from < groups ? groups : 0);
    if (low == 0)
        edgeInputs<F, L, Channels>(p, t, frames, below);
    else
        for (int k = 0; k < kSteps; ++k) below[k] = L::load(s.y1 + (low - 1) * W);
    for (int k = 0; k < kSteps; ++k)
        mask[k] = L::andNot(L::bandsBelow(done - low * perGroup + k), L::bandsBelow(perGroup));
    if (perGroup != 2)
        filterGroup<L, kAllMasked>(s, low * W, below, seq, mask);
    else if (done == low * perGroup)  // both bands in the first step, the upper in the second
        filterGroup<L, 2>(s, low * W, below, seq, mask);
    else  // the upper band in the first step, none in the second
        filterGroup<L, 1, 1>(s, low * W, below, seq, mask);
    if (from < groups) {
        for (int k = 0; k < kSteps; ++k) below[k] = seq[k];
        fullSteps<L, kSteps>(s, from, groups, below, seq);
    }
    const int topBand = bands - 1 - (groups - 1) * perGroup;
    writeOutputs<F, L, Channels, kSteps>(seq + 1, topBand, p, t - (bands - 1), frames);
}

// Band i filters frame t - i in step t, so within a step the bands do not wait on each
// other. While the wavefront enters the cascade (the upper bands have no frame yet) and
// leaves it (the lower ones are done), edgeVisit runs; in between fullSteps, two steps at a
// time. Every block leaves all bands at its last frame.
template <class F, class L, int Channels>
void runWavefront(CascadeState& s, uint8_t* p, int frames, int bands)
{
    using V = typename L::V;
    constexpr int W = L::width, K = 2;
    const int groups = (bands * Channels + W - 1) / W;
    const int topBand = bands - 1 - (groups - 1) * (W / Channels);
    const int steps = frames + bands - 1;
    int t = 0, lowest = 0;
    DerivedInputs derived;
    // fillVisit and drainVisit: groups of two bands or more (with one band per group, two
    // groups share the edge of each step) whose inner groups take the full steps' loop
    constexpr bool plainEdges = W / Channels >= 2 && innerRunsAtEdges<L>();
    for (; t < bands - 1; t += kSteps) {
        if (plainEdges && t / (W / Channels) + 1 < groups && t + kSteps <= frames)
            fillVisit<F, L, Channels>(s, p, t, derived);
        else
            edgeVisit<F, L, Channels>(s, p, t, frames, bands, lowest, derived);
    }
    if (t + K <= frames) {
        for (; t + K <= frames; t += K) {
            V input[K];
            readInputs<F, L, Channels, K>(p, t, input);
            V seq[K + 1] = {};  // filled by fullSteps: groups >= 1
            fullSteps<L, K>(s, 0, groups, input, seq);
            writeOutputs<F, L, Channels, K>(seq + 1, topBand, p, t - (bands - 1), frames);
        }
        fixInputHistory<L>(s, 0, groups);
        derived = {};
    }
    for (; t < steps; t += kSteps) {
        if (plainEdges && t >= bands)
            drainVisit<F, L, Channels>(s, p, t, frames, bands, derived);
        else
            edgeVisit<F, L, Channels>(s, p, t, frames, bands, lowest, derived);
    }
}

// The whole job for one kernel: check, copy the banks in, run the format, copy back.
template <class Stereo, class Mono>
bool runBanks(CascadeState& s, uint8_t* p, int frames, int bits, int channels, FilterBank& left,
              FilterBank& right, unsigned* banksVersion)
{
    const int bands = left.usedBands;
    if (bands <= 0 || bands > kMaxBands || (channels == 2 && right.usedBands != bands))
        return false;
    if (frames <= 0) return true;
    FilterBank* const banks[2] = {&left, &right};
    const unsigned version = banksVersion ? *banksVersion : 0;
    int lanes;
    if (channels == 2) {
        lanes = (2 * bands + Stereo::width - 1) / Stereo::width * Stereo::width;
        loadBanks<Stereo, 2>(s, banks, bands, lanes, version);
        switch (bits) {
        case 8: runWavefront<Pcm<8>, Stereo, 2>(s, p, frames, bands); break;
        case 16: runWavefront<Pcm<16>, Stereo, 2>(s, p, frames, bands); break;
        case 24: runWavefront<Pcm<24>, Stereo, 2>(s, p, frames, bands); break;
        default: runWavefront<Pcm<32>, Stereo, 2>(s, p, frames, bands); break;
        }
    } else {
        lanes = (bands + Mono::width - 1) / Mono::width * Mono::width;
        loadBanks<Mono, 1>(s, banks, bands, lanes, version);
        switch (bits) {
        case 8: runWavefront<Pcm<8>, Mono, 1>(s, p, frames, bands); break;
        case 16: runWavefront<Pcm<16>, Mono, 1>(s, p, frames, bands); break;
        case 24: runWavefront<Pcm<24>, Mono, 1>(s, p, frames, bands); break;
        default: runWavefront<Pcm<32>, Mono, 1>(s, p, frames, bands); break;
        }
    }
    storeBanks(s, lanes);
    s.versionHeld = 0;
    if (banksVersion) {
        if (++*banksVersion == 0) *banksVersion = 1;  // 0 would mean "unknown"
        s.versionHeld = *banksVersion;
    }
    return true;
}
