// The per-face work in eight 32-bit lanes (AVX2): the templates of faces_lanes.h with the AVX2
// lanes.
//
// Only the functions here and those the lane headers give this file carry the AVX2 target, all
// of them private to this file (see spans_avx2.cpp).
#include "faces.h"

#if defined(PLOVIK_VECTOR) && defined(__x86_64__)

#include "lanes_avx2.h"

#include "faces_lanes.h"

namespace render {
namespace {

struct Avx2Faces : Avx2 {
    static const SpanLoops* OwnLoops() { return avx2_loops; }
    AVX2 static L Permute(L v, L index) {
        return L::Of(_mm256_permutevar8x32_epi32(__m256i(v.v), __m256i(index.v)));
    }
    AVX2 static unsigned Bits(L mask) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(__m256i(mask.v))));
    }

    AVX2 static __m128i Words(const std::int32_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    // Words 0 to 3 of four records as columns, or of two sets of four records in the halves.
    AVX2 static void Transpose(__m256i r0, __m256i r1, __m256i r2, __m256i r3, __m256i* out) {
        const __m256i t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpackhi_epi32(r0, r1);
        const __m256i t2 = _mm256_unpacklo_epi32(r2, r3), t3 = _mm256_unpackhi_epi32(r2, r3);
        out[0] = _mm256_unpacklo_epi64(t0, t2);
        out[1] = _mm256_unpackhi_epi64(t0, t2);
        out[2] = _mm256_unpacklo_epi64(t1, t3);
        out[3] = _mm256_unpackhi_epi64(t1, t3);
    }
    AVX2 static void Columns(const std::int32_t* const* at, L* out) {
        __m256i r[4], c[4];
        for (int k = 0; k < 4; ++k)
            r[k] =
                _mm256_inserti128_si256(_mm256_castsi128_si256(Words(at[k])), Words(at[k + 4]), 1);
        Transpose(r[0], r[1], r[2], r[3], c);
        for (int k = 0; k < 4; ++k) out[k] = L::Of(c[k]);
    }
    AVX2 static void Columns4(const std::int32_t* const* at, Lanes<4>* out) {
        const __m128i r0 = Words(at[0]), r1 = Words(at[1]), r2 = Words(at[2]), r3 = Words(at[3]);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
        const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
        out[0] = Lanes<4>::Of(_mm_unpacklo_epi64(t0, t2));
        out[1] = Lanes<4>::Of(_mm_unpackhi_epi64(t0, t2));
        out[2] = Lanes<4>::Of(_mm_unpacklo_epi64(t1, t3));
        out[3] = Lanes<4>::Of(_mm_unpackhi_epi64(t1, t3));
    }
    AVX2 static L Rows(const Fixed (*at)[4]) {
        return L::Of(
            _mm256_inserti128_si256(_mm256_castsi128_si256(Words(at[0])), Words(at[1]), 1));
    }
};

const FaceLoops avx2 = {"avx2",
                        Avx2Runs,
                        FacesOf<Avx2Faces>,
                        FillAreaOf<Avx2Faces>,
                        GouraudOf<Avx2Faces>,
                        PhongOf<Avx2Faces>,
                        InverseMapOf<Avx2Faces>};

} // namespace

const FaceLoops* const avx2_faces = &avx2;

} // namespace render

#endif
