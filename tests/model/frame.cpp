// One frame: culling, face colour, projection and hand-over; the eye and light motion.
#include "model_detail.h"

#include <stdexcept>

namespace model {

using namespace detail;

namespace detail {

void project(const Screen& s, const Vertex& v, const Camera& cam, Corner& out) {
    const i32 t[3] = {sub(v.x, cam.pos[0]), sub(v.y, cam.pos[1]), sub(v.z, cam.pos[2])};
    const i32 X = dot(t, cam.view[0]);
    const i32 Y = dot(t, cam.view[1]);
    // A depth of 0 is taken as 1, the least depth in front of the eye.
    const i32 depth = dot(t, cam.view[2]);
    const i32 Z = depth == 0 ? 1 : depth;
    out.x = mul(s.maxx / 2, add(mul(199, sar(fd(X, Z), 8)), 65536));
    // Screen y grows downward, so a point above the view axis (positive Y) must lower it.
    out.y = mul(s.maxy / 2, sub(65536, fd(Y, Z)));
    // Saturates for the least depth: Z = 1 gives 2147483647.
    out.w = fd(65536, Z);
}

} // namespace detail

void refresh(Screen& s, const Object& obj, const Camera& cam, const std::uint8_t* texture) {
    // Every corner is projected afresh: within one frame that gives what a cache would.
    Corner temp[4] = {};
    std::uint8_t face_colour = 0;
    const i32 color = cam.color;
    const Shading shading{
        {cam.light[0], cam.light[1], cam.light[2]}, cam.gouraud_colors, cam.color};
    for (const Face& f : obj.faces) {
        const Vertex* v[4];
        for (int j = 0; j < 4; ++j) {
            // The sign is tested first because the cast would turn a negative number into a huge
            // one.
            if (f.corner[j] < 0 || static_cast<std::size_t>(f.corner[j]) >= obj.verts.size())
                throw std::out_of_range("refresh: corner number");
            v[j] = &obj.verts[f.corner[j]];
        }
        const i32 fn[3] = {f.nx, f.ny, f.nz};
        const i32 t[3] = {sub(v[0]->x, cam.pos[0]), sub(v[0]->y, cam.pos[1]),
                          sub(v[0]->z, cam.pos[2])};
        // t runs from the eye to corner 0, so a face turned towards the eye gives a negative
        // product.
        if (dot(t, fn) >= -13) continue; // turned away, or edge-on

        if (cam.mode == 2) {
            // Floors eight times the cosine to a whole colour step: 65536 gives 8, 32768 gives 4,
            // -1 gives -1.
            const i32 level = sar(shl(dot(cam.light, fn), 3), 16);
            face_colour = static_cast<std::uint8_t>(add(color, level) & 0xFF);
        } else if (cam.mode == 0) {
            face_colour = static_cast<std::uint8_t>(add(color, f.index & 0xFF) & 0xFF);
        }

        for (int j = 0; j < 4; ++j) {
            project(s, *v[j], cam, temp[j]);
            const i32 vn[3] = {v[j]->nx, v[j]->ny, v[j]->nz};
            if (cam.mode == 3 || cam.mode == 4) {
                const i32 shade = dot(vn, cam.light);
                // The colour number sits in bits 16..23, where pixel_of reads it, leaving 16
                // fraction bits to interpolate.
                temp[j].c = add(shl(color, 16), mul(shade, cam.gouraud_colors));
            } else if (cam.mode == 5 || cam.mode == 6) {
                // The normals go through unlit; phong lights them along the span using shading.
                temp[j].nx = vn[0];
                temp[j].ny = vn[1];
                temp[j].nz = vn[2];
            }
        }

        switch (cam.mode) {
        case 0:
        case 2: fill_area(s, temp, i32{face_colour}); break;
        case 1:
            if (texture == nullptr) throw std::invalid_argument("refresh: no texture");
            inverse_map(s, temp, texture);
            break;
        case 3:
        case 4: gouraud(s, temp); break;
        case 5:
        case 6: phong(s, temp, shading); break;
        default: break; // culled and projected, nothing drawn
        }
    }
    // Runs once per frame, even when every face was culled.
    hide(s);
}

// Turns two angles into a 16.16 direction. Both angles 0 give (65536, 0, 1), since sint(0) is 1.
void light_update(i32 lightx, i32 lightz, i32 light_out[3]) {
    const i32 cz = cos_a(lightz);
    light_out[0] = mul(sar(cos_a(lightx), 8), sar(cz, 8));
    light_out[1] = mul(sar(sin_a(lightx), 8), sar(cz, 8));
    light_out[2] = sin_a(lightz);
}

void eye_update(i32 x, i32 z, i32 radius, i32 pos_out[3], i32 view_out[3][3]) {
    const i32 r8 = sar(radius, 8);
    const i32 cx = cos_a(x), cz = cos_a(z), sx = sin_a(x), sz = sin_a(z);
    // The middle shift brings the product back to 8 fraction bits, so multiplying by r8 yields
    // 16.16 again.
    pos_out[0] = mul(sar(mul(sar(cx, 8), sar(cz, 8)), 8), r8);
    pos_out[1] = mul(sar(mul(sar(sx, 8), sar(cz, 8)), 8), r8);
    pos_out[2] = mul(sar(sz, 8), r8);
    // (-v) >> 8: negate first, then shift.
    view_out[0][0] = neg(sx);
    view_out[0][1] = cx;
    view_out[0][2] = 0;
    view_out[1][0] = mul(sar(sz, 8), sar(neg(cx), 8));
    view_out[1][1] = mul(sar(sz, 8), sar(neg(sx), 8));
    view_out[1][2] = cz;
    // The third row points from the eye back to the origin, opposite to pos_out.
    view_out[2][0] = mul(sar(neg(cx), 8), sar(cz, 8));
    // With x = 0, sx is 1 and -1 >> 8 is -1; shifting before negating would give 0.
    view_out[2][1] = mul(sar(cz, 8), sar(neg(sx), 8));
    view_out[2][2] = neg(sz);
}

} // namespace model
