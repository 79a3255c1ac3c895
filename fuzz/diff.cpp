// The same fuzzed scenes through the program and through the reference model: any byte of
// difference in the screen, the background, the span tables, the pixel count, the eye or the
// light is a finding, and so is one of them ending where the other does not.
#include <cstring>
#include <string>

#include "app/test.h"
#include "common.h"
#include "display/asm.h"
#include "harness.h"
#include "model.h"
#include "render/vector.h"
#include "scene.h"

namespace fuzz {

static model::Object ModelOf() {
    model::Object o;
    for (std::int32_t i = 0; i < object.nverts; ++i) {
        const Vertex& v = object.verts[i];
        o.verts.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz});
    }
    for (std::int32_t i = 0; i < object.npolys; ++i) {
        const Polygon& p = object.polys[i];
        model::Face face{};
        for (int k = 0; k < 4; ++k) face.corner[k] = static_cast<int>(p.corner[k] - object.verts);
        face.nx = p.nx;
        face.ny = p.ny;
        face.nz = p.nz;
        face.index = p.index;
        o.faces.push_back(face);
    }
    return o;
}

// Where the program and the model first differ; empty when they do not.
static std::string Difference(const model::Screen& m) {
    const std::size_t size = static_cast<std::size_t>(MAXX) * MAXY;
    for (std::size_t i = 0; i < size; ++i)
        if (screen[i] != m.fb[i])
            return "pixel (" + std::to_string(i % MAXX) + ", " + std::to_string(i / MAXX) +
                   "): program " + std::to_string(screen[i]) + ", model " + std::to_string(m.fb[i]);
    if (std::memcmp(background, m.background.data(), size) != 0) return "background";
    for (std::int32_t y = 0; y < MAXY; ++y)
        if (firstx[y] != m.firstx[y] || last[y] != m.last[y] || oldfirst[y] != m.oldfirst[y] ||
            oldlast[y] != m.oldlast[y])
            return "span tables in row " + std::to_string(y);
    if (firsty != m.firsty || lasty != m.lasty || oldfirsty != m.oldfirsty ||
        oldlasty != m.oldlasty)
        return "row ranges";
    if (pixels != m.pixels)
        return "pixels: program " + std::to_string(pixels) + ", model " + std::to_string(m.pixels);
    return "";
}

int Diff(const std::uint8_t* data, std::size_t size) {
    const Scene s = Decode(data, size);
    Survive survive;
    try {
        Stage(s);
    } catch (const Ended&) {
        Release();
        return 0; // the loader refused the object: nothing to draw
    }
    model::Screen m;
    m.init(MAXX, MAXY);
    pixels = 0;
    m.pixels = 0;
    model::set_background(m, s.back.empty() ? nullptr : s.back.data());
    std::string what = Difference(m);
    FUZZ_CHECK(what.empty(), "background: " + what);
    const model::Object o = ModelOf();
    bool ended = false;
    for (const Method& method : methods) {
        for (int k = 0; k < s.frames && !ended; ++k) {
            const std::string frame =
                "mode " + std::to_string(method.mode) + ", frame " + std::to_string(k);
            Aim(s, method, k);
            model::Camera cam{};
            model::eye_update(x, z, radius, cam.pos, cam.view);
            model::light_update(lightx, lightz, cam.light);
            FUZZ_CHECK(std::memcmp(cam.pos, pos, sizeof pos) == 0, frame + ": eye position");
            FUZZ_CHECK(std::memcmp(cam.view, view, sizeof view) == 0, frame + ": view");
            FUZZ_CHECK(std::memcmp(cam.light, light, sizeof light) == 0, frame + ": light");
            cam.mode = mode;
            cam.color = color;
            cam.gouraud_colors = GOURAUD_COLORS;
            bool program_ended = false, model_ended = false;
            try {
                Refresh(s.texture.data());
            } catch (const Ended&) {
                program_ended = true;
            }
            try {
                model::refresh(m, o, cam, s.texture.data());
            } catch (const model::Fatal&) {
                model_ended = true;
            }
            FUZZ_CHECK(program_ended == model_ended,
                       frame +
                           (program_ended ? ": only the program ended" : ": only the model ended"));
            ended = program_ended;
            if (ended) break; // text mode now: no screen to compare
            what = Difference(m);
            FUZZ_CHECK(what.empty(), frame + ": " + what);
        }
        if (ended) break;
    }
    Release();
    return 0;
}

} // namespace fuzz
