// The per-face work in four 32-bit lanes (SSE2, which every x86-64 processor has): the templates
// of faces_lanes.h with the SSE2 lanes.
#include "faces.h"

#if defined(PLOVIK_VECTOR) && defined(__x86_64__)

#include "lanes_sse2.h"

#include "faces_lanes.h"

namespace render {
namespace {

// Inherits the four-lane arithmetic of Sse2 and adds the steps that move values between lanes,
// which the templates instantiated below take from it as static members.
struct Sse2Faces : Sse2 {
    static const SpanLoops* OwnLoops() { return sse2_loops; }
    // SSE2 has no shuffle by a vector of indices: through memory.
    static L Permute(L v, L index) {
        alignas(16) std::int32_t a[4], k[4];
        v.Store(a);
        index.Store(k);
        // Only the low two bits of an index count, so 5 picks lane 1 and no index reads outside a.
        return L::Of(_mm_setr_epi32(a[k[0] & 3], a[k[1] & 3], a[k[2] & 3], a[k[3] & 3]));
    }
    // Bit k is the top bit of lane k: a mask set in lanes 0 and 2 gives 5.
    static unsigned Bits(L mask) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(__m128i(mask.v))));
    }

    static __m128i Words(const std::int32_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    // Transposes four rows of four: lane i of out[k] is at[i][k].
    static void Columns(const std::int32_t* const* at, L* out) {
        const __m128i r0 = Words(at[0]), r1 = Words(at[1]), r2 = Words(at[2]), r3 = Words(at[3]);
        // t0 holds r0[0], r1[0], r0[1], r1[1], so each 64-bit half is already half a column.
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
        const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
        out[0] = L::Of(_mm_unpacklo_epi64(t0, t2));
        out[1] = L::Of(_mm_unpackhi_epi64(t0, t2));
        out[2] = L::Of(_mm_unpacklo_epi64(t1, t3));
        out[3] = L::Of(_mm_unpackhi_epi64(t1, t3));
    }
    static void Columns4(const std::int32_t* const* at, L* out) { Columns(at, out); }
    static L Rows(const Fixed (*at)[4]) { return L::Load(at[0]); }
};

const FaceLoops sse2 = {"sse2",
                        Sse2Runs,
                        FacesOf<Sse2Faces>,
                        FillAreaOf<Sse2Faces>,
                        GouraudOf<Sse2Faces>,
                        PhongOf<Sse2Faces>,
                        InverseMapOf<Sse2Faces>};

} // namespace

// The table has internal linkage; other files reach it through this pointer.
const FaceLoops* const sse2_faces = &sse2;

} // namespace render

#endif
