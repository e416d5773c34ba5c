// The lanes of the fast cascade and their copies of the filter banks: per lane the history
// and coefficients of one band and channel, and where in the banks they come from and go
// back to. Included by cascade_wavefront.h, inside a kernel file's anonymous namespace (see
// there). Audio thread only.

constexpr int kCascadeLanes = 2 * kMaxBands;
// What the lanes hold a copy of: one key per channel count and band count.
constexpr int laneLayout(int channels, int bands)
{
    static_assert(kMaxBands < 64, "the band count fits below the channel count");
    return channels * 64 + bands;
}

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
    const int layout = laneLayout(Channels, bands);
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
