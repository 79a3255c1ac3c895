// Polygons of any model turned into the renderer's object: four-cornered faces in grid order,
// wound so that the back-face test and the scan conversion see them from outside, centred and
// scaled into the sphere that the eye never enters. Used by plovik-import.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vec3.h"

namespace importmesh {

using Point = Vec3;

// A model as it was read: corner lists that run counter-clockwise seen from outside, the
// convention of OBJ, STL, PLY, glTF and most others.
struct Mesh {
    std::vector<Point> points;
    std::vector<std::vector<std::uint32_t>> polygons; // fewer than 3 corners: not a face
};

// The eye comes no closer to the centre than 0.875, so every corner stays inside this radius
// (the generated solids keep to 0.87) and always lies in front of it.
inline constexpr double kRadius = 0.86;
// The loader refuses more faces or vertices than this.
inline constexpr std::int64_t kLoaderLimit = std::int64_t{1} << 24;

struct Face {
    std::array<int, 4> corner; // grid order: going around, 0 1 3 2, clockwise seen from outside
    Point normal;              // outward, unit length
};

struct Solid {
    std::vector<Point> verts; // every coordinate a whole number of 1/65536
    std::vector<Face> faces;
};

struct Summary {
    int polygons = 0;        // faces read (points and lines included)
    int triangles = 0;       // faces written with a corner doubled
    int quads = 0;           // faces written with four corners
    int split = 0;           // polygons that became two faces or more
    int dropped = 0;         // polygons that enclose no area (and points, lines)
    int not_finite = 0;      // of those, polygons with a corner at infinity or not a number
    int welded = 0;          // points merged into another at the same place
    bool inside_out = false; // the polygons ran clockwise: every face turned round
    // Every corner on or behind every face's plane (within a thousandth of the radius): drawn
    // in file order with only the faces turned away left out, as the program does, the object
    // looks right from every side. Otherwise near faces may be drawn over by far ones.
    bool convex = true;
};

// Builds the object. Empty faces in the result mean nothing drawable was found.
Solid Convert(const Mesh& mesh, Summary* summary);

// The object file's text; the comment lines first.
std::string Format(const Solid& solid, const std::vector<std::string>& comments);

} // namespace importmesh
