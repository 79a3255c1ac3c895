// The base colour and the shade count that the benchmark, the model comparisons and the frame
// harnesses draw each method with: those that TAB leaves, going once round the methods from the
// start-up's texture mapping, as the method table (render/method.h) sets them.
#pragma once

#include <array>
#include <cstdint>

#include "app/keys.h"
#include "app/loop.h"
#include "app/startup.h"
#include "render/frame.h"
#include "render/method.h"

struct MethodSetting {
    render::Method method;
    std::int8_t color;
    std::int32_t shades;
};

// By method number. Leaves the state of the keys and the frame as it found it.
inline std::array<MethodSetting, render::METHODS> TabCycle() {
    const std::int8_t mode = render::mode, color = render::color;
    const std::int32_t shades = render::GOURAUD_COLORS, currcolor = app::currcolor;
    const std::int32_t radius = app::eye.radius;
    app::FirstMethod();
    render::GOURAUD_COLORS = 0;
    app::currcolor = 0;
    std::array<MethodSetting, render::METHODS> settings{};
    for (int k = 0; k < render::METHODS; ++k) {
        render::mode = static_cast<std::int8_t>((render::mode + 1) % render::METHODS);
        app::EnterModeColours();
        settings[render::mode] = {render::Method(render::mode), render::color,
                                  render::GOURAUD_COLORS};
    }
    render::mode = mode;
    render::color = color;
    render::GOURAUD_COLORS = shades;
    app::currcolor = currcolor;
    app::eye.radius = radius;
    return settings;
}
