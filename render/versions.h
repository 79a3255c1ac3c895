// The versions of a set of loops (span_loops, face_loops): the plain one, the reference, and the
// vector twins that draw the same bytes faster where the build has them and the processor runs
// them.
#pragma once

#include <initializer_list>

namespace render {

// Whether the plain version runs: on every processor.
inline bool Always() {
    return true;
}

// The first of the twins (widest first) that the build has and this processor runs; the plain
// version where none does.
template <class Loops>
const Loops* Widest(std::initializer_list<const Loops*> twins, const Loops& plain) {
    for (const Loops* loops : twins)
        if (loops && loops->runs()) return loops;
    return &plain;
}

} // namespace render
