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
        AVX2 static L Permute(L v, L index) {
            return L::Of(_mm256_permutevar8x32_epi32(__m256i(v.v), __m256i(index.v)));
        }
        AVX2 static unsigned Bits(L mask) {
            return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(__m256i(mask.v))));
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
