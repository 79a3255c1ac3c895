// Reference model of the renderer: fixed-point helpers, the four rasterizers, the
// background blit, the dirty-span restore and one whole frame. Written for clarity, not
// speed, so that production frames can be compared with it byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace model {

using i32 = std::int32_t;

// Thrown where the program would end through its fatal-exit path (e.g. "b==0").
struct Fatal {
    std::string message;
};

// a*65536/b with a 64-bit dividend, truncated toward zero; saturates by sign when the
// quotient does not fit; b == 0 throws Fatal{"b==0"}.
i32 fd(i32 a, i32 b);

// Entry i (0..1023) of the sine table.
i32 sint(int i);

// One projected corner: seven words in this order.
struct Corner {
    i32 x, y, w, c, nx, ny, nz;
};

struct Screen {
    int maxx = 0, maxy = 0;
    std::vector<std::uint8_t> fb;                     // maxx*maxy frame buffer
    std::vector<std::uint8_t> background;             // empty until set_background first runs
    std::vector<i32> firstx, last, oldfirst, oldlast; // maxy entries each
    i32 firsty = 0, lasty = 0, oldfirsty = 0, oldlasty = 0;
    std::uint32_t pixels = 0;
    // Frame buffer all 0, span tables as the program sets them up before the first frame.
    void init(int maxx, int maxy);
};

struct Shading {
    i32 light[3];
    i32 gouraud_colors;
    std::int8_t color;
};

void fill_area(Screen&, const Corner* c4, i32 colour);
void gouraud(Screen&, const Corner* c4);
void phong(Screen&, const Corner* c4, const Shading&);
// record: int32 width, int32 height (little-endian), then 4096 texel bytes (4104 bytes).
void inverse_map(Screen&, const Corner* c4, const std::uint8_t* record);
// Reads rect[0].x, rect[0].y, rect[1].x, rect[2].y; record laid out as above, rows of width.
void map_sprite(Screen&, const Corner* rect, const std::uint8_t* record);
// Allocates/keeps background, runs the zoom, the final blit and the copy.
void set_background(Screen&, const std::uint8_t* record_or_null);
void hide(Screen&);

struct Vertex {
    i32 x, y, z, nx, ny, nz; // nx..nz: the vertex's unit normal as the loader computed it
};
struct Face {
    int corner[4];
    i32 nx, ny, nz;
    int index;
};
struct Object {
    std::vector<Vertex> verts;
    std::vector<Face> faces;
};
struct Camera {
    i32 pos[3];
    i32 view[3][3];
    i32 light[3];
    std::int8_t mode;
    std::int8_t color;
    i32 gouraud_colors;
};

// One whole frame, hide included.
void refresh(Screen&, const Object&, const Camera&, const std::uint8_t* texture_record);

// Main-loop updates from already advanced angles.
void light_update(i32 lightx, i32 lightz, i32 light_out[3]);
void eye_update(i32 x, i32 z, i32 radius, i32 pos_out[3], i32 view_out[3][3]);

} // namespace model
