// The sample formats of pcm_format.h two frames at a time in SSE2 vectors, for the fast
// cascade: read and scaled as F::read reads, clipped and truncated as clipToPcm and F::write
// write, so the fast path converts exactly as the plain loop does. Pure functions, any thread.
//
// Included by cascade_wavefront.h, inside a kernel file's anonymous namespace (see there):
// the AVX2 file's copies are compiled for AVX2 and must never merge with the SSE2 file's at
// link time. It includes nothing itself.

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

// One frame, for the last one of an odd-length block.
template <class F, int Channels>
inline __m128d readOneFrame(const uint8_t* p)
{
    const double left = F::read(p);
    return _mm_set_pd(Channels == 2 ? F::read(p + F::bytes) : left, left);
}

// Scales, clips exactly as clipToPcm does (max first, so NaN becomes the lower limit) and
// truncates two outputs.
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
