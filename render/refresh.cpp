// One frame: cull, colour, project and hand every visible face to the method's rasterizer.
#include "../display/asm.h"
#include "vector.h"

void Refresh(const std::uint8_t* bitmap) {
    static std::uint8_t chk; // the frame stamp, counted from frame to frame
    ScreenVertex temp[4] = {};
    std::uint8_t facecolor = 0;

    // The stamps are 8 bits: when the counter comes round again, every cache is forgotten, so
    // that no vertex is handed over with a projection from 256 frames ago, or with none at all.
    if (++chk == 0) {
        for (std::int32_t i = 0; i < object.nverts; ++i) object.verts[i].stamp = 0;
        chk = 1;
    }

    for (std::int32_t face = 0; face < object.npolys; ++face) {
        const Polygon* p = &object.polys[face];
        const Fixed n[3] = {p->nx, p->ny, p->nz};
        const Vertex* v0 = p->corner[0];
        Vector t;
        t[0] = sub(v0->x, pos[0]);
        t[1] = sub(v0->y, pos[1]);
        t[2] = sub(v0->z, pos[2]);
        if (dot(t, n) >= -13) continue; // turned away, or seen edge-on

        if (mode == 2)
            facecolor = static_cast<std::uint8_t>(color + ((dot(light, n) << 3) >> 16));
        else if (mode == 0)
            facecolor = static_cast<std::uint8_t>(color + (p->index & 0xFF));

        for (int j = 0; j < 4; ++j) {
            Vertex* v = p->corner[j];
            ScreenVertex& s = temp[j];
            if (v->stamp == chk) {
                s.x = v->px;
                s.y = v->py;
                s.w = v->pw;
            } else {
                t[0] = sub(v->x, pos[0]);
                t[1] = sub(v->y, pos[1]);
                t[2] = sub(v->z, pos[2]);
                const Fixed X = dot(t, view[0]), Y = dot(t, view[1]), Z = dot(t, view[2]);
                s.x = v->px = imul(MAXX / 2, add(imul(199, fd(X, Z) >> 8), 65536));
                s.y = v->py = imul(MAXY / 2, sub(65536, fd(Y, Z)));
                s.w = v->pw = fd(65536, Z);
                if (mode == 3 || mode == 4) {
                    const Fixed vn[3] = {v->nx, v->ny, v->nz};
                    v->shade = dot(vn, light);
                }
                v->stamp = chk;
            }
            if (mode == 3 || mode == 4) s.c = add(color << 16, imul(v->shade, GOURAUD_COLORS));
            if (mode == 5 || mode == 6) {
                s.nx = v->nx;
                s.ny = v->ny;
                s.nz = v->nz;
            }
        }

        switch (mode) {
        case 0:
        case 2:
            FillArea(temp, facecolor);
            break;
        case 1:
            InverseMap(temp, bitmap);
            break;
        case 3:
        case 4:
            Gouraud(temp);
            break;
        case 5:
        case 6:
            Phong(temp);
            break;
        default:
            break; // no such method: projected, not drawn
        }
    }
    hide();
}
