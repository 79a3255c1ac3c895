// Which span loops the rasterizers call: the widest version this processor runs.
#include <initializer_list>

#include "spans.h"

namespace render {

namespace {

bool Always() {
    return true;
}

const SpanLoops* Widest() {
    for (const SpanLoops* loops : {avx2_loops, sse2_loops})
        if (loops && loops->runs()) return loops;
    return &plain_loops;
}

} // namespace

const SpanLoops plain_loops = {"plain", Always, GouraudRow, PhongRow, TextureRow};

// The vector twins are built for x86-64 only, and not at all with the vector code switched off.
#if !defined(PLOVIK_VECTOR) || !defined(__x86_64__)
const SpanLoops* const sse2_loops = nullptr;
const SpanLoops* const avx2_loops = nullptr;
#endif

const SpanLoops* span_loops = Widest();

} // namespace render
