// The span loops in four 32-bit lanes (SSE2, which every x86-64 processor has): the Gouraud and
// Phong rows of spans_lanes.h with the SSE2 way of packing pixels; the texture row is the plain
// one.
#include "spans.h"

#if defined(PLOVIK_VECTOR) && defined(__x86_64__)

#include "lanes_sse2.h"

namespace render {
namespace {

const SpanLoops sse2 = {"sse2", Sse2Runs, GouraudRowOf<Sse2>, PhongRowOf<Sse2>, TextureRow};

} // namespace

const SpanLoops* const sse2_loops = &sse2;

} // namespace render

#endif
