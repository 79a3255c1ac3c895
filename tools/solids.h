// The solids shipped as object files, and the checks that keep them drawable.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "vec3.h"

// Corners in grid order: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right as seen
// from outside, so going around the face they come 0, 1, 3, 2.
struct Face {
    std::array<int, 4> corner;
    Vec3 normal; // outward, unit length
};

struct Solid {
    std::string name;
    std::string description; // one line for the file's comment header
    std::vector<Vec3> verts;
    std::vector<Face> faces;
};

Solid MakeBox();
// A cube with each side cut into n x n quads, pushed onto a sphere: "sphere" is the sample,
// "globe" the dense one the benchmarks draw.
Solid MakeSphere(const std::string& name, int n, double radius);
Solid MakePrism(double radius, double halfHeight);

// Empty when the solid is sound: closed, convex, unit outward normals, every face wound so
// that the renderer fills it exactly when it faces the eye. Otherwise the first problem.
std::string CheckSolid(const Solid& s);

// The text of the object file.
std::string FormatSolid(const Solid& s);
