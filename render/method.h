// The drawing methods, and the one table of what each sets when TAB enters it and of how the
// frame draws it. The keys (app::EnterMode), the frame (Refresh), the benchmark and the tests
// all read this table; a change to one method is a change to its row here and, if its drawing
// changes, to its rasterizer.
#pragma once

#include <cstdint>
#include <optional>

namespace render {

// The methods in TAB order, by the numbers that render::mode holds.
enum Method : std::int8_t {
    FLAT = 0,         // flat colour, one palette entry per face
    TEXTURE = 1,      // perspective-correct texture mapping
    LIT = 2,          // flat shading by the light
    GOURAUD = 3,      // Gouraud shading
    GOURAUD_GREY = 4, // Gouraud shading in grey
    PHONG = 5,        // Phong shading
    PHONG_GREY = 6,   // Phong shading in grey
};
constexpr int METHODS = 7;

// The palette in the DAC on entry: left as it is, the texture file's, or the built-in grey.
enum class Palette : std::uint8_t { KEEP, FROM_FILE, GREY };
// The background on entry: left as it is, the picture of the background bitmap drawn again, or
// plain colour 0 (screen included).
enum class Background : std::uint8_t { KEEP, RELOAD, PLAIN };
// The one colour of a face in the flat methods: color plus the face's index, or plus its light
// level; none for the others.
enum class FaceColour : std::uint8_t { NONE, INDEX, LIGHT };
// The ScreenVertex words the frame fills beyond x, y and w: the Gouraud intensity c, or the
// normal nx, ny, nz.
enum class CornerWords : std::uint8_t { POSITION, INTENSITY, NORMAL };
// The rasterizer each visible face goes to.
enum class Rasterizer : std::uint8_t { FILL_AREA, INVERSE_MAP, GOURAUD, PHONG };

struct MethodRules {
    Method method;
    const char* name;  // for the benchmark and the messages of the tests
    const char* title; // for people: the window's title, the page and the README name it so

    // On entry, in this order: the palette, the background, the screen cleared (the picture
    // then shows only where the restore repaints), the base colour stepped through colormap,
    // a colour of its own, a shade count (GOURAUD_COLORS) of its own.
    Palette palette = Palette::KEEP;
    Background background = Background::KEEP;
    bool clear_screen = false;
    bool step_colour = false;
    std::optional<std::uint8_t> colour = {}; // a palette index; 128 is held in color as -128
    std::optional<std::int32_t> shades = {};

    // Every frame.
    FaceColour face = FaceColour::NONE;
    CornerWords corners = CornerWords::POSITION;
    Rasterizer rasterizer;
};

inline constexpr MethodRules METHOD_RULES[METHODS] = {
    {.method = FLAT,
     .name = "flat",
     .title = "flat colour",
     .palette = Palette::FROM_FILE,
     .background = Background::RELOAD,
     .clear_screen = true,
     .step_colour = true,
     .face = FaceColour::INDEX,
     .rasterizer = Rasterizer::FILL_AREA},
    {.method = TEXTURE,
     .name = "texture",
     .title = "texture mapping",
     .rasterizer = Rasterizer::INVERSE_MAP},
    {.method = LIT,
     .name = "lit",
     .title = "flat shading",
     .step_colour = true,
     .face = FaceColour::LIGHT,
     .rasterizer = Rasterizer::FILL_AREA},
    {.method = GOURAUD,
     .name = "gouraud",
     .title = "Gouraud",
     .step_colour = true,
     .shades = 15,
     .corners = CornerWords::INTENSITY,
     .rasterizer = Rasterizer::GOURAUD},
    {.method = GOURAUD_GREY,
     .name = "gouraud_grey",
     .title = "Gouraud grey",
     .palette = Palette::GREY,
     .background = Background::PLAIN,
     .colour = 128,
     .shades = 120,
     .corners = CornerWords::INTENSITY,
     .rasterizer = Rasterizer::GOURAUD},
    {.method = PHONG,
     .name = "phong",
     .title = "Phong",
     .palette = Palette::FROM_FILE,
     .background = Background::RELOAD,
     .step_colour = true,
     .shades = 8,
     .corners = CornerWords::NORMAL,
     .rasterizer = Rasterizer::PHONG},
    {.method = PHONG_GREY,
     .name = "phong_grey",
     .title = "Phong grey",
     .palette = Palette::GREY,
     .background = Background::PLAIN,
     .colour = 118,
     .shades = 65,
     .corners = CornerWords::NORMAL,
     .rasterizer = Rasterizer::PHONG},
};

// Every row stands at the number of its method.
constexpr bool RowsInOrder() {
    for (int m = 0; m < METHODS; ++m)
        if (METHOD_RULES[m].method != m) return false;
    return true;
}
static_assert(RowsInOrder(), "METHOD_RULES must list the methods in the order of their numbers");

// The row of a mode; null for a number that is no method (such a frame projects, draws nothing).
constexpr const MethodRules* RulesOf(std::int8_t number) {
    return number >= 0 && number < METHODS ? &METHOD_RULES[number] : nullptr;
}

} // namespace render
