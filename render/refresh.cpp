// One frame: cull, colour, project and hand every visible face to the method's rasterizer.
#include "../display/display.h"
#include "faces.h"
#include "frame.h"
#include "method.h"
#include "object.h"
#include "versions.h"

namespace render {

std::uint8_t chk;

// Twin: FacesOf in faces_lanes.h; if this changes, change it too.
void PlainFaces(const std::uint8_t* bitmap, std::uint8_t stamp) {
    ScreenVertex temp[4] = {};
    std::uint8_t facecolor = 0;
    // What the method asks of the frame (method.h); a mode that is no method draws nothing.
    const MethodRules* const method = RulesOf(mode);
    const FaceColour face_colour = method ? method->face : FaceColour::NONE;
    const CornerWords corners = method ? method->corners : CornerWords::POSITION;
    const Rasterizer rasterizer = method ? method->rasterizer : Rasterizer::FILL_AREA;

    for (std::int32_t face = 0; face < object.npolys; ++face) {
        const Polygon* p = &object.polys[face];
        if (!FacesTheEye(*p)) continue;
        if (face_colour != FaceColour::NONE) facecolor = FaceColourOf(*p, face_colour);

        for (int j = 0; j < 4; ++j) {
            Vertex* v = p->corner[j];
            ScreenVertex& s = temp[j];
            if (v->stamp == stamp) {
                s.x = v->px;
                s.y = v->py;
                s.w = v->pw;
            } else {
                const Vector t = {sub(v->x, pos[0]), sub(v->y, pos[1]), sub(v->z, pos[2])};
                const Fixed X = dot(t, view[0]), Y = dot(t, view[1]);
                // A vertex in the plane of the eye, at depth 0, cannot be divided by its depth:
                // it is projected as one at the least depth in front of the eye, 1/65536, as far
                // off the screen as its direction says and with the largest inverse depth.
                // Every other vertex projects as it always has.
                Fixed Z = dot(t, view[2]);
                if (Z == 0) Z = 1;
                s.x = v->px = imul(display::MAXX / 2, add(imul(199, fd(X, Z) >> 8), 65536));
                s.y = v->py = imul(display::MAXY / 2, sub(65536, fd(Y, Z)));
                s.w = v->pw = fd(65536, Z);
                if (corners == CornerWords::INTENSITY) {
                    const Fixed vn[3] = {v->nx, v->ny, v->nz};
                    v->shade = dot(vn, light);
                }
                v->stamp = stamp;
            }
            if (corners == CornerWords::INTENSITY)
                s.c = add(color << 16, imul(v->shade, GOURAUD_COLORS));
            if (corners == CornerWords::NORMAL) {
                s.nx = v->nx;
                s.ny = v->ny;
                s.nz = v->nz;
            }
        }

        if (!method) continue; // no such method: projected, not drawn
        switch (rasterizer) {
        case Rasterizer::FILL_AREA: FillArea(temp, facecolor); break;
        case Rasterizer::INVERSE_MAP: InverseMap(temp, bitmap); break;
        case Rasterizer::GOURAUD: Gouraud(temp); break;
        case Rasterizer::PHONG: Phong(temp); break;
        }
    }
}

void Refresh(const std::uint8_t* bitmap) {
    // The stamps are 8 bits: when the counter comes round again, every cache is forgotten, so
    // that no vertex is handed over with a projection from 256 frames ago, or with none at all.
    if (++chk == 0) {
        for (std::int32_t i = 0; i < object.nverts; ++i) object.verts[i].stamp = 0;
        chk = 1;
    }
    // The stamp of this frame goes to the faces as a value: a vertex's stamp is a byte too, and a
    // store to it would otherwise make every later read of chk go back to memory.
    face_loops->faces(bitmap, chk);
    hide();
}

namespace {

// The version in use until the first frame or face is drawn: that one asks the processor which
// version it runs, puts that version in place and is drawn by it. No choice is made before main.
const FaceLoops* Choose() {
    face_loops = Widest({avx2_faces, sse2_faces, simd128_faces}, plain_faces);
    return face_loops;
}
void ChooseFaces(const std::uint8_t* bitmap, std::uint8_t stamp) {
    Choose()->faces(bitmap, stamp);
}
void ChooseFillArea(const ScreenVertex* corners, std::int32_t colour) {
    Choose()->fill_area(corners, colour);
}
void ChooseGouraud(const ScreenVertex* corners) {
    Choose()->gouraud(corners);
}
void ChoosePhong(const ScreenVertex* corners) {
    Choose()->phong(corners);
}
void ChooseInverseMap(const ScreenVertex* corners, const std::uint8_t* texture) {
    Choose()->inverse_map(corners, texture);
}
constexpr FaceLoops choosing = {"not yet chosen", Always,      ChooseFaces,     ChooseFillArea,
                                ChooseGouraud,    ChoosePhong, ChooseInverseMap};

} // namespace

const FaceLoops plain_faces = {"plain", Always, PlainFaces, FillArea, Gouraud, Phong, InverseMap};

// The vector twins are built for x86-64 only, and not at all with the vector code switched off.
#if !defined(PLOVIK_VECTOR) || !defined(__x86_64__)
const FaceLoops* const sse2_faces = nullptr;
const FaceLoops* const avx2_faces = nullptr;
#endif
// And the WebAssembly twin only into a build for SIMD128.
#if !defined(PLOVIK_VECTOR) || !defined(__wasm_simd128__)
const FaceLoops* const simd128_faces = nullptr;
#endif

constinit const FaceLoops* face_loops = &choosing;

} // namespace render
