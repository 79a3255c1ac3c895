// The object in memory, the constant vectors and the sine table, and the loader that reads them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fixed.h"

namespace render {

// --- Constants and the sine table ----------------------------------------------------------------

extern const Vector XAxis, YAxis, ZAxis, Zero, Unit;
extern const Matrix GlobalAxis;

// 1024 sines per full turn; sin a is sint[a & 1023], cos a is sint[(a + 256) & 1023].
extern Fixed* sint;

// --- The object ----------------------------------------------------------------------------------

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

// --- The loader ----------------------------------------------------------------------------------

// Loads the object from an open stream, derives the vertex normals and builds sint. Anything
// wrong with the file ends the program through Abort with a message saying what.
void Init(std::FILE* file);
void ReadInt(std::FILE* file, std::int32_t* out); // skip to a number, then one integer
void ReadVect(std::FILE* file, Fixed* out);       // skip to a number, then three Fixed
void Skip(std::FILE* file);                       // skip to the next digit or minus sign
// The value of the longest leading decimal number of text (sign, digits, point, exponent; no
// hexadecimal, no infinity or NaN), 0.0 when there is none.
double LeadingDecimal(const char* text);
void BuildSineTable(); // Init's last step (sine.cpp)
void UnInit();         // releases the object's arrays and the span tables

} // namespace render
