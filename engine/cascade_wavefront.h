// The wavefront driver shared by the SSE2 and AVX2 kernels. Included by each kernel file
// inside its own anonymous namespace (the AVX2 one under an AVX2 target pragma), after
// every system header (<cassert> among them), pcm_format.h and cascade_visits.h, so the
// two compilations of these templates never merge at link time and the SSE2 path never
// runs an AVX2-encoded copy. It includes only its own parts, pcm_vectors.h,
// cascade_state.h and cascade_groups.h, which follow the same rule.
//
// Band i filters frame t - i in step t, so within a step the bands do not wait on each
// other. Each visit takes kSteps steps: fillVisit or edgeVisit while the wavefront enters
// the cascade (t < bands - 1: the upper bands have no frame yet), the full steps' loop over
// every group in the long middle, drainVisit or edgeVisit while it leaves (the lower bands
// are done). Which of them runs, by build and lanes (a group: the bands of one vector):
//
//   build   lanes                    bands per group  entering        leaving
//   i686    SSE2 stereo              1                edge + full     edge + full
//   i686    SSE2 mono, AVX2 both     2, 2, 4          fill (1)        drain (2)
//   x86-64  SSE2 stereo              1                edge + full     edge + full
//   x86-64  SSE2 mono                2                fill (1)        drain (2)
//   x86-64  AVX2 stereo, mono        2, 4             edge per group  edge per group
//
//   edge + full: edgeVisit, the groups inside the wavefront in the full steps' loop
//     (EdgeVisits::WithFullSteps); edge per group: edgeVisit, every group a visit of its own
//     (EdgeVisits::PerGroup); fill, drain: EdgeVisits::FillAndDrain.
//   (1) while both frames lie in the block and the top group has not started; edge + full
//     otherwise. (2) once every band has started (t >= bands); edge + full before.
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
// A group is the W lanes of one vector, W / channels neighbouring bands (cascade_state.h).

#include "pcm_vectors.h"
#include "cascade_state.h"
#include "cascade_groups.h"

// The lanes while a block runs, and the only way into a visit. While the wavefront runs,
// band i's newest input (x1) is band i - 1's output before its newest (y2), so the full
// steps' loop derives x1 from the band under it instead of storing it: in every group it
// runs but the lowest, the stored x1 is stale ("derived") until written back. BlockLanes
// records which groups are derived. Every visit starts with visit() or visitUpTo(), which
// name the groups its full steps will run and first write back the x1 of every other
// derived group, before a masked step reads it or a step of the group under it moves that
// y2 on. settle() writes back all of them, and so does the destructor at the block's end,
// before storeBanks copies the history out. The Visit returned is the visit's only access
// to the lanes.
template <class L>
class BlockLanes {
public:
    using V = typename L::V;

    // One visit's access to the lanes: the groups of its full steps (from .. to - 1, while
    // each of their bands has a frame in both steps and had one in the step before) only
    // through fullSteps, every other group through state().
    class Visit {
    public:
        CascadeState& state() const { return s_; }
        bool hasFullSteps() const { return from_ < to_; }
        // The full steps: input[k] is the input of step k of group `from` (the group under
        // it, or the block); seq[k + 1] ends as group to - 1's output of step k.
        void fullSteps(const V* input, V* seq) const;

    private:
        friend class BlockLanes;
        Visit(CascadeState& s, int from, int to) : s_(s), from_(from), to_(to) {}
        CascadeState& s_;
        const int from_, to_;
    };

    explicit BlockLanes(CascadeState& s) : s_(s) {}
    ~BlockLanes() { settle(); }
    BlockLanes(const BlockLanes&) = delete;
    BlockLanes& operator=(const BlockLanes&) = delete;

    // A visit whose full steps run groups from .. to - 1 (none when from >= to).
    __attribute__((always_inline)) Visit visit(int from, int to)
    {
        // the groups this visit's full steps leave derived; the others written back
        int keepFrom = from < to ? from + 1 : 0, keepTo = from < to ? to : 0;
        if (keepFrom >= keepTo) keepFrom = keepTo = derivedTo_;
        writeBack(s_, derivedFrom_, keepFrom < derivedTo_ ? keepFrom : derivedTo_);
        writeBack(s_, keepTo > derivedFrom_ ? keepTo : derivedFrom_, derivedTo_);
        derivedFrom_ = keepFrom;
        derivedTo_ = keepTo;
        return Visit(s_, from, to);
    }

    // As visit(0, to) where every derived group lies under `to`, as it does while the
    // wavefront enters the cascade (each visit's full steps start at group 0 and run no
    // higher than the next one's): nothing to write back, and no bounds to work out per
    // visit, which on i686 weighs on short blocks.
    __attribute__((always_inline)) Visit visitUpTo(int to)
    {
        assert(derivedFrom_ >= derivedTo_ || derivedTo_ <= to);
        if (to > 1) {
            derivedFrom_ = 1;
            derivedTo_ = to;
        }
        return Visit(s_, 0, to);
    }

    // Every derived x1 written back: after the middle's loop at once, which measured fewer
    // instructions per block than leaving it to the visits after it.
    void settle()
    {
        writeBack(s_, derivedFrom_, derivedTo_);
        derivedFrom_ = derivedTo_;
    }

private:
    // x1 of groups from .. to - 1 from each band's below y2, while each of them and the
    // group under it had a frame in the last step. Group 0 always holds its own. Static, so
    // that the record stays in registers across the block.
    static void writeBack(CascadeState& s, int from, int to)
    {
        constexpr int W = L::width;
        for (int o = (to - 1) * W; o > 0 && o >= from * W; o -= W)
            L::store(s.x1 + o, L::shiftIn(L::load(s.y2 + o - W), L::load(s.y2 + o)));
    }

    CascadeState& s_;
    int derivedFrom_ = 0, derivedTo_ = 0;  // the groups whose x1 is derived
};

// Each group takes all kSteps steps before the next, so its history and coefficients are
// loaded and stored once per kSteps frames; the groups go from the bottom up, each handing
// the group above its outputs before and during these steps. x1 is stored only for group
// `from` (see BlockLanes). Inlined: a call would leave below and seq in memory and, on
// i686, realign the stack per visit.
template <class L>
__attribute__((always_inline)) inline void BlockLanes<L>::Visit::fullSteps(const V* input,
                                                                           V* seq) const
{
    constexpr int W = L::width;
    CascadeState& s = s_;
    V below[kSteps];
#pragma GCC unroll 8
    for (int k = 0; k < kSteps; ++k) below[k] = input[k];
    // the first band's newest input, as a `below`
    V belowY2 = L::input(L::frame(L::load(s.x1 + from_ * W), 0));
    for (int o = from_ * W; o < to_ * W; o += W) {
        const V a1 = L::load(s.a1 + o), negA2 = L::load(s.negA2 + o);
        const V b0 = L::load(s.b0 + o), b2 = L::load(s.b2 + o);
        seq[0] = L::load(s.y1 + o);
        V y2 = L::load(s.y2 + o);
        V x1 = L::shiftIn(belowY2, y2), x2 = L::load(s.x2 + o);
        belowY2 = y2;
#pragma GCC unroll 8
        for (int k = 0; k < kSteps; ++k) {
            const V y1 = seq[k];
            const V v = L::shiftIn(below[k], y1);
            seq[k + 1] = bandStep<L>(v, x1, x2, y1, y2, a1, negA2, b0, b2);
            x2 = x1;
            x1 = v;
            y2 = y1;
        }
        L::store(s.x2 + o, x2);
        L::store(s.y1 + o, seq[kSteps]);
        L::store(s.y2 + o, y2);
#pragma GCC unroll 8
        for (int k = 0; k < kSteps; ++k) below[k] = seq[k];
    }
    L::store(s.x1 + from_ * W, L::shiftIn(input[kSteps - 1], L::load(s.y2 + from_ * W)));
}

// Frames t .. t + kSteps - 1, all in the block, as the `below` of group 0.
template <class F, class L, int Channels>
inline void readInputs(const uint8_t* p, int t, typename L::V* input)
{
    constexpr intptr_t stride = Channels * F::bytes;
    for (int k = 0; k < kSteps; k += 2) {
        __m128d first, second;
        readTwoFrames<F, Channels>(p + (t + k) * stride, first, second);
        input[k] = L::input(first);
        input[k + 1] = L::input(second);
    }
}

// The top group's outputs of kSteps steps to the frames n, n + 1, ... they belong to (those
// that lie in the block).
template <class F, class L, int Channels>
__attribute__((always_inline)) inline void writeOutputs(const typename L::V* out, int topBand,
                                                        uint8_t* p, int n, int frames)
{
    constexpr intptr_t stride = Channels * F::bytes;
    for (int k = 0; k < kSteps; k += 2, n += 2) {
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

// The visits at the edges as shipped (the table at the top). The groups inside the
// wavefront take the full steps' loop where that measured faster: with eight vector
// registers (i686) on both paths and natively with SSE2; natively the AVX2 visits per group
// are faster (the loop's derived x1 costs four-lane vector shuffles that a load spares).
// fillVisit and drainVisit serve groups of two bands or more (with one band per group, two
// groups share the edge of each step).
template <class L, int Channels>
constexpr EdgeVisits shippedEdgeVisits()
{
    if (sizeof(void*) != 4 && L::width != 2) return EdgeVisits::PerGroup;
    return L::width / Channels >= 2 ? EdgeVisits::FillAndDrain : EdgeVisits::WithFullSteps;
}

// Steps t .. t + kSteps - 1 at the edges of the wavefront, group by group from the bottom
// up, each group taking the outputs of the one under it from before each step. Groups
// outside the wavefront (not started, or done with every frame of the block: under
// `lowest`) do not run. With FullSteps the run of groups whose bands all have a frame in
// step t - 1 to t + 1 takes the full steps' tight loop, the others edgeGroups. Inlined: on
// i686 a call per visit, with its stack realignment, weighs on short blocks.
template <class F, class L, int Channels, bool FullSteps>
__attribute__((always_inline)) inline void edgeVisit(BlockLanes<L>& lanes, uint8_t* p, int t,
                                                     int frames, int bands, int& lowest)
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
    const bool run = FullSteps && runFrom < runTo;
    const auto visit = lanes.visit(run ? runFrom : 0, run ? runTo : 0);
    CascadeState& s = visit.state();
    if (lowest == 0)
        edgeInputs<F, L, Channels>(p, t, frames, below);
    else
        for (int k = 0; k < kSteps; ++k) below[k] = L::load(s.y1 + (lowest - 1) * W);
    edgeGroups<L, perGroup>(s, lowest, run ? runFrom : end, t, frames, bands, below, seq);
    if (run) {
        visit.fullSteps(below, seq);
        for (int k = 0; k < kSteps; ++k) below[k] = seq[k];
        edgeGroups<L, perGroup>(s, runTo, end, t, frames, bands, below, seq);
    }
    if (end < groups) return;  // the top band has no frame yet
    const int topBand = bands - 1 - (groups - 1) * perGroup;
    writeOutputs<F, L, Channels>(seq + 1, topBand, p, t - (bands - 1), frames);
}

// A visit of edgeVisit's while the wavefront enters the cascade, for the common case in
// which its bookkeeping reduces to constants: every frame of steps t and t + 1 lies in the
// block, no band is done yet and the top group has not started. Groups under t / perGroup
// take the full steps' loop, the group entering takes both steps masked, those above wait.
// Spares the edge visit's general bounds and masks, which on i686 cost as much as the
// arithmetic of the few groups at the start.
template <class F, class L, int Channels>
__attribute__((always_inline)) inline void fillVisit(BlockLanes<L>& lanes, const uint8_t* p, int t)
{
    using V = typename L::V;
    constexpr int W = L::width, perGroup = W / Channels;
    static_assert(kSteps == 2, "one group enters per visit");
    const int entering = t / perGroup, first = entering * perGroup;
    V below[kSteps], seq[kSteps + 1] = {}, mask[kSteps];
    const auto visit = lanes.visitUpTo(entering);
    readInputs<F, L, Channels>(p, t, below);
    if (visit.hasFullSteps()) {
        visit.fullSteps(below, seq);
        for (int k = 0; k < kSteps; ++k) below[k] = seq[k];
    }
    for (int k = 0; k < kSteps; ++k) mask[k] = L::bandsBelow(t + k - first + 1);
    if (perGroup == 2)  // the second step has a frame in both bands
        filterGroup<L, 1>(visit.state(), entering * W, below, seq, mask);
    else
        filterGroup<L, kAllMasked>(visit.state(), entering * W, below, seq, mask);
}

// A visit of edgeVisit's while the wavefront leaves the cascade, once every band has
// started (t >= bands): band d = t + 1 - frames is the lowest with a frame in step t, so
// the groups under its group are done, its group takes both steps masked and all those
// above it the full steps' loop.
template <class F, class L, int Channels>
__attribute__((always_inline)) inline void drainVisit(BlockLanes<L>& lanes, uint8_t* p, int t,
                                                      int frames, int bands)
{
    using V = typename L::V;
    constexpr int W = L::width, perGroup = W / Channels;
    const int groups = (bands * Channels + W - 1) / W;
    const int done = t + 1 - frames, low = done / perGroup;
    V below[kSteps], seq[kSteps + 1] = {}, mask[kSteps];
    const auto visit = lanes.visit(low + 1, groups);
    CascadeState& s = visit.state();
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
    if (visit.hasFullSteps()) {
        for (int k = 0; k < kSteps; ++k) below[k] = seq[k];
        visit.fullSteps(below, seq);
    }
    const int topBand = bands - 1 - (groups - 1) * perGroup;
    writeOutputs<F, L, Channels>(seq + 1, topBand, p, t - (bands - 1), frames);
}

// The long middle from step t on, while both frames of a visit lie in the block: every
// group in the full steps' loop. Returns the first step after it.
template <class F, class L, int Channels>
__attribute__((always_inline)) inline int middleSteps(BlockLanes<L>& lanes, uint8_t* p, int t,
                                                      int frames, int bands)
{
    using V = typename L::V;
    constexpr int W = L::width;
    const int groups = (bands * Channels + W - 1) / W;
    const int topBand = bands - 1 - (groups - 1) * (W / Channels);
    if (t + kSteps > frames) return t;
    const auto visit = lanes.visit(0, groups);
    for (; t + kSteps <= frames; t += kSteps) {
        V input[kSteps];
        readInputs<F, L, Channels>(p, t, input);
        V seq[kSteps + 1] = {};  // filled by fullSteps: groups >= 1
        visit.fullSteps(input, seq);
        writeOutputs<F, L, Channels>(seq + 1, topBand, p, t - (bands - 1), frames);
    }
    lanes.settle();
    return t;
}

// Every block leaves all bands at its last frame: the visits at the edges, in between the
// middle (see the table at the top).
template <class F, class L, int Channels, EdgeVisits Edges>
void runWavefront(CascadeState& s, uint8_t* p, int frames, int bands)
{
    constexpr int W = L::width, perGroup = W / Channels;
    constexpr bool fillAndDrain = Edges == EdgeVisits::FillAndDrain && perGroup >= 2;
    constexpr bool fullStepsAtEdges = Edges != EdgeVisits::PerGroup;
    const int groups = (bands * Channels + W - 1) / W;
    int t = 0, lowest = 0;
    BlockLanes<L> lanes(s);
    for (; t < bands - 1; t += kSteps) {
        if (fillAndDrain && t / perGroup + 1 < groups && t + kSteps <= frames)
            fillVisit<F, L, Channels>(lanes, p, t);
        else
            edgeVisit<F, L, Channels, fullStepsAtEdges>(lanes, p, t, frames, bands, lowest);
    }
    t = middleSteps<F, L, Channels>(lanes, p, t, frames, bands);
    for (; t < frames + bands - 1; t += kSteps) {
        if (fillAndDrain && t >= bands)
            drainVisit<F, L, Channels>(lanes, p, t, frames, bands);
        else
            edgeVisit<F, L, Channels, fullStepsAtEdges>(lanes, p, t, frames, bands, lowest);
    }
}

// One block on the lanes of Channels channels: the banks copied in, the format's
// wavefront, the history copied out.
template <class L, int Channels, EdgeVisits Edges>
void runLanes(CascadeState& s, FilterBank* const* banks, uint8_t* p, int frames, int bits,
              int bands, unsigned version)
{
    const int lanes = (Channels * bands + L::width - 1) / L::width * L::width;
    loadBanks<L, Channels>(s, banks, bands, lanes, version);
    switch (bits) {
    case 8: runWavefront<Pcm<8>, L, Channels, Edges>(s, p, frames, bands); break;
    case 16: runWavefront<Pcm<16>, L, Channels, Edges>(s, p, frames, bands); break;
    case 24: runWavefront<Pcm<24>, L, Channels, Edges>(s, p, frames, bands); break;
    default: runWavefront<Pcm<32>, L, Channels, Edges>(s, p, frames, bands); break;
    }
    storeBanks(s, lanes);
}

// The whole job for one kernel: check, copy the banks in, run the format, copy back. The
// edge visits are the shipped ones unless a test names others (cascade_visits.h).
template <class Stereo, class Mono, EdgeVisits StereoEdges = shippedEdgeVisits<Stereo, 2>(),
          EdgeVisits MonoEdges = shippedEdgeVisits<Mono, 1>()>
bool runBanks(CascadeState& s, uint8_t* p, int frames, int bits, int channels, FilterBank& left,
              FilterBank& right, unsigned* banksVersion)
{
    const int bands = left.usedBands;
    if (bands <= 0 || bands > kMaxBands || (channels == 2 && right.usedBands != bands))
        return false;
    if (frames <= 0) return true;
    FilterBank* const banks[2] = {&left, &right};
    const unsigned version = banksVersion ? *banksVersion : 0;
    if (channels == 2)
        runLanes<Stereo, 2, StereoEdges>(s, banks, p, frames, bits, bands, version);
    else
        runLanes<Mono, 1, MonoEdges>(s, banks, p, frames, bits, bands, version);
    s.versionHeld = 0;
    if (banksVersion) {
        if (++*banksVersion == 0) *banksVersion = 1;  // 0 would mean "unknown"
        s.versionHeld = *banksVersion;
    }
    return true;
}

// runBanks with the same edge visits on both lanes, chosen at run time: for tests only (see
// cascade_visits.h), so only their files instantiate it.
template <class Stereo, class Mono>
bool runBanksVisiting(EdgeVisits edges, CascadeState& s, uint8_t* p, int frames, int bits,
                      int channels, FilterBank& left, FilterBank& right)
{
    constexpr EdgeVisits perGroup = EdgeVisits::PerGroup, full = EdgeVisits::WithFullSteps;
    constexpr EdgeVisits fillAndDrain = EdgeVisits::FillAndDrain;
    switch (edges) {
    case perGroup:
        return runBanks<Stereo, Mono, perGroup, perGroup>(s, p, frames, bits, channels, left, right,
                                                          nullptr);
    case full:
        return runBanks<Stereo, Mono, full, full>(s, p, frames, bits, channels, left, right,
                                                  nullptr);
    case fillAndDrain:
        return runBanks<Stereo, Mono, fillAndDrain, fillAndDrain>(s, p, frames, bits, channels,
                                                                  left, right, nullptr);
    }
    return false;
}
