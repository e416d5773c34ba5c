// One group of lanes through the steps of a visit at the edges of the wavefront, masked
// where the wavefront's edge cuts the group, and one band's step itself. Included by
// cascade_wavefront.h, inside a kernel file's anonymous namespace (see there); the lanes
// policy L is described there. Audio thread only.

// Steps per visit, of the middle's loop and of the groups at the edges; frames are
// converted two at a time.
constexpr int kSteps = 2;
static_assert(kSteps % 2 == 0, "frames are converted two at a time");

// One band's step per lane, in the order of FilterBank::processSample: v is the input.
template <class L>
__attribute__((always_inline)) inline typename L::V bandStep(typename L::V v, typename L::V x1,
                                                             typename L::V x2, typename L::V y1,
                                                             typename L::V y2, typename L::V a1,
                                                             typename L::V negA2, typename L::V b0,
                                                             typename L::V b2)
{
    using V = typename L::V;
    V y = L::mul(L::sub(x1, y1), a1);
    y = L::add(y, L::mul(negA2, y2));
    y = L::add(y, L::mul(v, b0));
    return L::add(y, L::mul(x2, b2));
}

// One step of the lanes at o, their coefficients from the state.
//
// With eight vector registers (i686) the coefficients cannot stay in registers beside the
// history: the step reads them from the state where it uses them (memory operands), through
// a pointer the compiler cannot see through, instead of spilling copies to the stack.
template <class L>
inline typename L::V edgeStep(const CascadeState& s, int o, typename L::V v, typename L::V x1,
                              typename L::V x2, typename L::V y1, typename L::V y2)
{
    const CascadeState* c = &s;
#if defined(__i386__)
    __asm__("" : "+r"(c));
#endif
    return bandStep<L>(v, x1, x2, y1, y2, L::load(c->a1 + o), L::load(c->negA2 + o),
                       L::load(c->b0 + o), L::load(c->b2 + o));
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
