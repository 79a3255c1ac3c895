// Which span loops the rasterizers call: the widest version this processor runs.
#include <initializer_list>

#include "spans.h"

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

const SpanLoops* span_loops = Widest();
