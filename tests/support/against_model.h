// The program's state beside the reference model's: the object handed over, the camera, and
// where the two first differ. Shared by the model comparisons and the differential harness.
#pragma once

#include <cstring>
#include <string>

#include "app/loop.h"
#include "display/display.h"
#include "model.h"
#include "render/frame.h"
#include "render/object.h"

// The loaded object as the model takes it.
inline model::Object ModelOf() {
    model::Object o;
    for (std::int32_t i = 0; i < render::object.nverts; ++i) {
        const render::Vertex& v = render::object.verts[i];
        o.verts.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz});
    }
    for (std::int32_t i = 0; i < render::object.npolys; ++i) {
        const render::Polygon& p = render::object.polys[i];
        model::Face face{};
        for (int k = 0; k < 4; ++k)
            face.corner[k] = static_cast<int>(p.corner[k] - render::object.verts);
        face.nx = p.nx;
        face.ny = p.ny;
        face.nz = p.nz;
        face.index = p.index;
        o.faces.push_back(face);
    }
    return o;
}

// The model's camera for the angles and the distance where the frame loop's updates have left
// the eye and the light, with the program's method, colour and shade count. Where the
// program's eye position, view or light differ from the model's, *difference says which.
inline model::Camera CameraNow(std::string* difference) {
    model::Camera cam{};
    model::eye_update(app::eye.x, app::eye.z, app::eye.radius, cam.pos, cam.view);
    model::light_update(app::lamp.lightx, app::lamp.lightz, cam.light);
    *difference = std::memcmp(cam.pos, render::pos, sizeof render::pos) != 0      ? "eye position"
                  : std::memcmp(cam.view, render::view, sizeof render::view) != 0 ? "view"
                  : std::memcmp(cam.light, render::light, sizeof render::light) != 0 ? "light"
                                                                                     : "";
    cam.mode = render::mode;
    cam.color = render::color;
    cam.gouraud_colors = render::GOURAUD_COLORS;
    return cam;
}

// Where the program and the model first differ (the screen, the background once the model has
// one, the span tables, the pixel count); empty when they do not.
inline std::string Difference(const model::Screen& m) {
    const std::size_t size = static_cast<std::size_t>(display::MAXX) * display::MAXY;
    const std::uint8_t* screen = display::screen;
    for (std::size_t i = 0; i < size; ++i)
        if (screen[i] != m.fb[i])
            return "pixel (" + std::to_string(i % display::MAXX) + ", " +
                   std::to_string(i / display::MAXX) + "): program " + std::to_string(screen[i]) +
                   ", model " + std::to_string(m.fb[i]);
    if (!m.background.empty() && std::memcmp(render::background, m.background.data(), size) != 0)
        return "background";
    for (std::int32_t y = 0; y < display::MAXY; ++y)
        if (render::firstx[y] != m.firstx[y] || render::last[y] != m.last[y] ||
            render::oldfirst[y] != m.oldfirst[y] || render::oldlast[y] != m.oldlast[y])
            return "span tables in row " + std::to_string(y);
    if (render::firsty != m.firsty || render::lasty != m.lasty ||
        render::oldfirsty != m.oldfirsty || render::oldlasty != m.oldlasty)
        return "row ranges";
    if (render::pixels != m.pixels)
        return "pixels: program " + std::to_string(render::pixels) + ", model " +
               std::to_string(m.pixels);
    return "";
}
