// The vertex normal as a search of every face for the vertex finds it, face by face and corner
// by corner, averaged and made unit length in float: the reference for the loader's one pass,
// for the loader's tests and its fuzzing harness alike.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/object.h"

inline void SearchedNormal(const render::Vertex* v, Fixed* n) {
    const render::Object& object = render::object;
    Fixed sum[3] = {0, 0, 0};
    std::int32_t count = 0;
    for (std::int32_t p = 0; p < object.npolys; ++p) {
        const render::Polygon& face = object.polys[p];
        for (const render::Vertex* corner : face.corner)
            if (corner == v) {
                sum[0] = add(sum[0], face.nx);
                sum[1] = add(sum[1], face.ny);
                sum[2] = add(sum[2], face.nz);
                ++count;
            }
    }
    if (count == 0) {
        n[0] = n[1] = n[2] = 0;
        return;
    }
    float f[3];
    for (int k = 0; k < 3; ++k) f[k] = static_cast<float>(idiv(sum[k], count) / 65536.0);
    float length = static_cast<float>(
        std::sqrt(double{f[0]} * f[0] + double{f[1]} * f[1] + double{f[2]} * f[2]));
    for (int k = 0; k < 3; ++k)
        n[k] = static_cast<Fixed>(static_cast<double>(length > 0 ? f[k] / length : 0.0f) * 65536.0);
}
