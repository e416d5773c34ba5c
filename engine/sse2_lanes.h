// The SSE2 lanes policies of the wavefront (see cascade_wavefront.h): two doubles per
// vector. Included inside a kernel file's anonymous namespace after cascade_wavefront.h.

// Stereo: one band per vector, left channel in the low lane.
struct Sse2Stereo {
    using V = __m128d;
    static constexpr int width = 2;
    static V load(const double* p) { return _mm_load_pd(p); }
    static void store(double* p, V v) { _mm_store_pd(p, v); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V select(V m, V a, V b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    static V andNot(V a, V b) { return _mm_andnot_pd(a, b); }
    static V bandsBelow(int n) { return n > 0 ? allLanes() : _mm_setzero_pd(); }
    static V allLanes() { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }
    static V shiftIn(V below, V) { return below; }
    static V input(__m128d frame) { return frame; }
    static __m128d frame(V v, int) { return v; }
    static int channel(int lane) { return lane % 2; }
    static int band(int lane) { return lane / 2; }
};

// Mono: two neighbouring bands per vector, the lower band in the low lane.
struct Sse2Mono : Sse2Stereo {
    static V shiftIn(V below, V y1) { return _mm_shuffle_pd(below, y1, 1); }
    static V bandsBelow(int n)
    {
        return n >= 2   ? allLanes()
               : n == 1 ? _mm_castsi128_pd(_mm_set_epi32(0, 0, -1, -1))
                        : _mm_setzero_pd();
    }
    static __m128d frame(V v, int band)
    {
        return band ? _mm_unpackhi_pd(v, v) : _mm_unpacklo_pd(v, v);
    }
    static int channel(int) { return 0; }
    static int band(int lane) { return lane; }
};
