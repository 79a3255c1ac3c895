// The vector module: the object, the frame pipeline and the rasterizers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fixed.h"

// --- Constants and the sine table
// -----------------------------------------------------------------

extern const Vector XAxis, YAxis, ZAxis, Zero, Unit;
extern const Matrix GlobalAxis;

// 1024 sines per full turn; sin a is sint[a & 1023], cos a is sint[(a + 256) & 1023].
extern Fixed* sint;

// --- The object
// -----------------------------------------------------------------------------------

struct Vertex {
    Fixed x, y, z;      // model position
    Fixed nx, ny, nz;   // unit vertex normal
    Fixed shade;        // light against the normal, cached for the Gouraud methods
    Fixed px, py, pw;   // the last projection: x, y, w of the screen corner
    std::uint8_t stamp; // frame counter value when the projection was made; 0: never
};

struct Polygon {
    Vertex* corner[4];  // grid order: going around the face they come 0, 1, 3, 2
    Fixed nx, ny, nz;   // face normal as the file gives it
    std::int32_t index; // position in the face array; low byte is the flat colour offset
};

struct Object {
    Polygon* polys;
    Vertex* verts;
    std::int32_t npolys;
    std::int32_t nverts;
};

extern Object object;

// One projected corner as a rasterizer receives it.
struct ScreenVertex {
    Fixed x, y;       // screen column and row
    Fixed w;          // inverse depth
    Fixed c;          // Gouraud intensity: palette index with 16 fraction bits
    Fixed nx, ny, nz; // unit normal for the Phong methods
};

// --- Shared state read by the frame
// ---------------------------------------------------------------

extern std::int8_t mode;            // drawing method 0 to 6
extern std::int8_t color;           // base palette index (128 is held as -128)
extern std::int32_t GOURAUD_COLORS; // palette entries that full light adds to color
extern Vector light;                // unit direction of the light
extern Vector pos;                  // eye position
extern Matrix view;                 // rows: screen right, screen up, viewing direction
// Pixels produced since start; 64 bits, as at a billion pixels a second 32 would wrap within
// seconds and spoil the rate printed at the end.
extern std::uint64_t pixels;

// Span tables: per row the first column and one past the last column touched this frame, and
// the row range; with the previous frame's copies.
extern std::int32_t *firstx, *last, *oldfirst, *oldlast;
extern std::int32_t firsty, lasty, oldfirsty, oldlasty;

// The background picture, MAXX x MAXY bytes laid out as the frame buffer; null until set.
extern std::uint8_t* background;

// --- The bitmap buffer

// Its header: width and height, each a little-endian signed 32-bit word.
inline std::int32_t BitmapWord(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24);
}

// A bitmap the buffer can hold and the painters can use: at least one pixel, at most 4096.
inline bool BitmapFits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width * height <= 4096;
}

// --- Operations
// -----------------------------------------------------------------------------------

// Ends the program with text mode, the message and status 1 when the low byte of condition is
// not 0; otherwise returns at once.
void Abort(int condition, const char* message);

// Loads the object from an open stream, derives the vertex normals and builds sint. Anything
// wrong with the file ends the program through Abort with a message saying what.
void Init(std::FILE* file);
void ReadInt(std::FILE* file, std::int32_t* out); // skip to a number, then one integer
void ReadVect(std::FILE* file, Fixed* out);       // skip to a number, then three Fixed
void Skip(std::FILE* file);                       // skip to the next digit or minus sign
// The value of the longest leading decimal number of text (sign, digits, point, exponent; no
// hexadecimal, no infinity or NaN), 0.0 when there is none.
double LeadingDecimal(const char* text);
void UnInit(); // releases the object's arrays and the span tables

// Draws one frame of the object with the current method, then restores the background.
void Refresh(const std::uint8_t* bitmap);

void SetUpHide(); // allocates and clears the span tables
void hide();      // restores what the last frame left and starts a fresh record

// Builds the background from a bitmap (or plain 0 for null) with a zoom out of the centre.
void SetBackGround(const std::uint8_t* bitmap);
// Draws the bitmap stretched into the rectangle given by corner 0's x and y, corner 1's x and
// corner 2's y (right and bottom exclusive), clipped to the screen.
void MapSprite(const ScreenVertex* rect, const std::uint8_t* bitmap);

// The rasterizers, each given the four corners of one face.
void FillArea(const ScreenVertex* corners, std::int32_t colour);
void Gouraud(const ScreenVertex* corners);
void Phong(const ScreenVertex* corners);
void InverseMap(const ScreenVertex* corners, const std::uint8_t* texture);
