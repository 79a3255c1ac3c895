// The per-face work of a frame: which faces are turned to the eye, their corners projected
// through the vertex caches, their edges walked down the screen and their rows handed to the
// span loops.
//
// The plain version (refresh.cpp with the walk of scan.h) is the reference. Vector twins
// (faces_sse2.cpp, faces_avx2.cpp, faces_wasm.cpp, the code they share in faces_lanes.h) draw
// exactly the same bytes and leave the same span tables, pixel count and vertex caches; Refresh
// calls whichever set face_loops points to.
#pragma once

#include <cstdint>

#include "frame.h"
#include "method.h"
#include "object.h"
#include "raster.h"

namespace render {

// The back-face test: whether the face is turned to the eye, the eye in front of the plane of
// its first corner by more than the threshold (-13, as the test sums its products).
inline bool FacesTheEye(const Polygon& p) {
    const Fixed n[3] = {p.nx, p.ny, p.nz};
    const Vertex* v0 = p.corner[0];
    const Vector t = {sub(v0->x, pos[0]), sub(v0->y, pos[1]), sub(v0->z, pos[2])};
    return dot(t, n) < -13; // turned away, or seen edge-on, at -13 and above
}

// The colour of a face in the flat methods: the base colour plus its light level, or plus the
// low byte of its index.
inline std::uint8_t FaceColourOf(const Polygon& p, FaceColour how) {
    const Fixed n[3] = {p.nx, p.ny, p.nz};
    if (how == FaceColour::LIGHT)
        return static_cast<std::uint8_t>(color + ((dot(light, n) << 3) >> 16));
    return static_cast<std::uint8_t>(color + (p.index & 0xFF));
}

// One version of the per-face work.
struct FaceLoops {
    const char* name;
    bool (*runs)(); // whether this processor can run them
    // Every face of the object, in order, in a frame whose stamp is given: culled, coloured,
    // projected and drawn with the current method (Refresh raises the stamp before and
    // restores the background after).
    void (*faces)(const std::uint8_t* bitmap, std::uint8_t stamp);
    // One face each, as the rasterizers of raster.h draw it.
    void (*fill_area)(const ScreenVertex* corners, std::int32_t colour);
    void (*gouraud)(const ScreenVertex* corners);
    void (*phong)(const ScreenVertex* corners);
    void (*inverse_map)(const ScreenVertex* corners, const std::uint8_t* texture);
};

// The plain faces of a frame (refresh.cpp): the reference.
void PlainFaces(const std::uint8_t* bitmap, std::uint8_t stamp);

// The plain version, and the vector twins where the build has them (null where it has not:
// other processors, or the vector code switched off). The x86 twins are chosen at run time;
// SIMD128's only by building the page for it.
extern const FaceLoops plain_faces;
extern const FaceLoops* const sse2_faces;
extern const FaceLoops* const avx2_faces;
extern const FaceLoops* const simd128_faces;

// The version Refresh uses: once the first frame or face is drawn, the widest this processor
// runs (that first one makes the choice; nothing is chosen before main).
extern const FaceLoops* face_loops;

} // namespace render
