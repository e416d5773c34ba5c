// The AVX2 lanes policies of the wavefront (see cascade_wavefront.h): four doubles per
// vector. Included inside a kernel file's anonymous namespace after cascade_wavefront.h,
// under its AVX2 target pragma.

// Stereo: lanes left and right of band i, then of band i + 1.
struct Avx2Stereo {
    using V = __m256d;
    static constexpr int width = 4;
    static V load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, V v) { _mm256_store_pd(p, v); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V select(V m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
    static V andNot(V a, V b) { return _mm256_andnot_pd(a, b); }
    // [below.hi, y1.lo]: the band under each pair, both channels.
    static V shiftIn(V below, V y1) { return _mm256_permute2f128_pd(below, y1, 0x21); }
    static V bandsBelow(int n) { return firstLanes(2 * n); }
    static V input(__m128d frame)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(frame), frame, 1);
    }
    static __m128d frame(V v, int band)
    {
        return band ? _mm256_extractf128_pd(v, 1) : _mm256_castpd256_pd128(v);
    }
    static int channel(int lane) { return lane % 2; }
    static int band(int lane) { return lane / 2; }

    static V firstLanes(int n)  // lanes 0 .. n - 1
    {
        alignas(32) static const int64_t ramp[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
        return _mm256_loadu_pd(reinterpret_cast<const double*>(ramp + 4 - n));
    }
};

// Mono: four neighbouring bands, lowest in lane 0; each lane takes the lane below it.
struct Avx2Mono : Avx2Stereo {
    static V shiftIn(V below, V y1)
    {
        return _mm256_shuffle_pd(_mm256_permute2f128_pd(below, y1, 0x21), y1, 5);
    }
    static V bandsBelow(int n) { return firstLanes(n); }
    static __m128d frame(V v, int band)
    {
        const __m128d half = band < 2 ? _mm256_castpd256_pd128(v) : _mm256_extractf128_pd(v, 1);
        return band & 1 ? _mm_unpackhi_pd(half, half) : _mm_unpacklo_pd(half, half);
    }
    static int channel(int) { return 0; }
    static int band(int lane) { return lane; }
};
