#include "solids.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "detmath.h"

namespace {

Vec3 Unit(Vec3 a) {
    return a * (1.0 / Length(a));
}

// The vertices of a solid being built, found again by position: neighbouring faces must share
// vertex records, since the loader averages face normals per vertex. A point within 1e-9 of an
// earlier vertex is that vertex (the earliest, if several); the points are kept in cells of a
// grid far coarser than that, so only the few cells within 1e-9 of a point are searched.
class Vertices {
  public:
    explicit Vertices(Solid& s) : s_(s) {}
    int At(Vec3 p) {
        int found = -1;
        for (std::int64_t x = Cell(p.x - kSame); x <= Cell(p.x + kSame); ++x)
            for (std::int64_t y = Cell(p.y - kSame); y <= Cell(p.y + kSame); ++y)
                for (std::int64_t z = Cell(p.z - kSame); z <= Cell(p.z + kSame); ++z) {
                    auto cell = cells_.find({x, y, z});
                    if (cell == cells_.end()) continue;
                    for (int i : cell->second)
                        if (Length(s_.verts[i] - p) < kSame && (found < 0 || i < found)) found = i;
                }
        if (found >= 0) return found;
        s_.verts.push_back(p);
        found = static_cast<int>(s_.verts.size()) - 1;
        cells_[{Cell(p.x), Cell(p.y), Cell(p.z)}].push_back(found);
        return found;
    }

  private:
    static constexpr double kSame = 1e-9, kCell = 1e-6;
    static std::int64_t Cell(double c) { return static_cast<std::int64_t>(std::floor(c / kCell)); }
    Solid& s_;
    std::map<std::array<std::int64_t, 3>, std::vector<int>> cells_;
};

// Newell's normal of the outline 0, 1, 3, 2: exact for planar faces, a best fit otherwise.
Vec3 NewellNormal(const std::array<Vec3, 4>& grid) {
    const Vec3 ring[4] = {grid[0], grid[1], grid[3], grid[2]};
    Vec3 n{0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        Vec3 a = ring[i], b = ring[(i + 1) % 4];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    // The outline runs clockwise seen from outside, so Newell's sum points inwards.
    return Unit(n * -1.0);
}

void AddFace(Solid& s, Vertices& verts, Vec3 topLeft, Vec3 topRight, Vec3 bottomLeft,
             Vec3 bottomRight) {
    std::array<Vec3, 4> grid = {topLeft, topRight, bottomLeft, bottomRight};
    Face f;
    for (int k = 0; k < 4; ++k) f.corner[k] = verts.At(grid[k]);
    f.normal = NewellNormal(grid);
    s.faces.push_back(f);
}

// A face of the cube seen from outside: its normal and the direction that is up on it.
// Right is up x normal, the right hand of someone looking at the face from outside.
struct CubeSide {
    Vec3 normal, up;
};

// Top first, with its up along -x: the eye starts above the object looking down with the
// screen's up along -x, so the texture on the top face starts the right way up.
constexpr CubeSide kCubeSides[6] = {
    {{0, 0, 1}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}},  {{0, 1, 0}, {0, 0, 1}},
    {{-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, 1}}, {{0, 0, -1}, {1, 0, 0}},
};

} // namespace

Solid MakeBox() {
    Solid s;
    Vertices verts(s);
    s.name = "box";
    s.description = "box: a cube of side 1.0 centred on the origin";
    for (const CubeSide& side : kCubeSides) {
        Vec3 right = Cross(side.up, side.normal);
        Vec3 c = side.normal * 0.5;
        Vec3 u = side.up * 0.5, r = right * 0.5;
        AddFace(s, verts, c + u - r, c + u + r, c - u - r, c - u + r);
    }
    return s;
}

Solid MakeSphere(const std::string& name, int n, double radius) {
    Solid s;
    Vertices verts(s);
    s.name = name;
    char desc[160];
    std::snprintf(desc, sizeof desc,
                  "%s: a cube with each side cut into %d x %d quads, pushed onto a sphere "
                  "of radius %.2f",
                  name.c_str(), n, n, radius);
    s.description = desc;
    // Grid lines spaced by equal angles, tan(pi/4 * a) for a from -1 to 1, keep the quads
    // near the cube's corners from shrinking. For n = 6 the tangents have closed forms, so
    // no libm value leaks into the file; other sizes take them from the tools' own sine, made
    // symmetric and exact at the ends so that the sides meet on the cube's edges.
    std::vector<double> coord(n + 1);
    const double kTan6[7] = {-1.0, -1.0 / std::sqrt(3.0), -(2.0 - std::sqrt(3.0)),
                             0.0,  2.0 - std::sqrt(3.0),  1.0 / std::sqrt(3.0),
                             1.0};
    for (int i = 0; 2 * i <= n; ++i) {
        const double angle = det::kPi / 4 * (1.0 - 2.0 * i / n);
        const double t = n == 6 ? -kTan6[i] : i == 0 ? 1.0 : det::Sin(angle) / det::Cos(angle);
        coord[i] = 2 * i == n ? 0.0 : -t;
        coord[n - i] = 2 * i == n ? 0.0 : t;
    }
    auto onSphere = [&](Vec3 p) { return Unit(p) * radius; };
    for (const CubeSide& side : kCubeSides) {
        Vec3 right = Cross(side.up, side.normal);
        auto at = [&](int col, int row) {
            // Rows run down the face, so row 0 is the top.
            return onSphere(side.normal + right * coord[col] + side.up * coord[n - row]);
        };
        for (int row = 0; row < n; ++row)
            for (int col = 0; col < n; ++col)
                AddFace(s, verts, at(col, row), at(col + 1, row), at(col, row + 1),
                        at(col + 1, row + 1));
    }
    return s;
}

Solid MakePrism(double radius, double halfHeight) {
    Solid s;
    Vertices verts(s);
    s.name = "prism";
    s.description = "prism: a hexagonal prism standing on the z axis";
    // Hexagon corners at multiples of 60 degrees, counter-clockwise seen from above.
    const double h = std::sqrt(3.0) / 2.0;
    const double cs[6][2] = {{1, 0}, {0.5, h}, {-0.5, h}, {-1, 0}, {-0.5, -h}, {0.5, -h}};
    auto ring = [&](int k, double z) {
        k %= 6;
        return Vec3{cs[k][0] * radius, cs[k][1] * radius, z};
    };
    const double top = halfHeight, bottom = -halfHeight;
    // Sides, up along +z: seen from outside the next corner counter-clockwise is on the right.
    for (int k = 0; k < 6; ++k)
        AddFace(s, verts, ring(k, top), ring(k + 1, top), ring(k, bottom), ring(k + 1, bottom));
    // Each cap is three rhombi meeting at the centre. Going around, a rhombus is centre,
    // then three ring corners; seen from outside that must turn clockwise.
    const Vec3 topCentre{0, 0, top}, bottomCentre{0, 0, bottom};
    for (int m = 0; m < 3; ++m) {
        int k = 2 * m;
        // From above, clockwise is centre, k+2, k+1, k: corners 0, 1, 3, 2.
        AddFace(s, verts, topCentre, ring(k + 2, top), ring(k, top), ring(k + 1, top));
    }
    for (int m = 0; m < 3; ++m) {
        int k = 2 * m;
        // From below the turn reverses: centre, k, k+1, k+2.
        AddFace(s, verts, bottomCentre, ring(k, bottom), ring(k + 2, bottom), ring(k + 1, bottom));
    }
    return s;
}

namespace {

// The renderer's camera in floating point: the eye at the given azimuth and elevation on a
// sphere of radius r, looking at the origin. Rows: screen right, screen up, viewing direction.
struct Camera {
    Vec3 eye, right, up, forward;
};

Camera OrbitCamera(double azimuth, double elevation, double r) {
    double cx = det::Cos(azimuth), sx = det::Sin(azimuth);
    double cz = det::Cos(elevation), sz = det::Sin(elevation);
    Camera c;
    c.eye = Vec3{cx * cz, sx * cz, sz} * r;
    c.right = {-sx, cx, 0};
    c.up = {sz * -cx, sz * -sx, cz};
    c.forward = {-cx * cz, cz * -sx, -sz};
    return c;
}

// Screen position on a 320 x 200 screen, column to the right and row downwards.
struct Point2 {
    double x, y;
};

Point2 Project(const Camera& c, Vec3 p) {
    Vec3 t = p - c.eye;
    double X = Dot(t, c.right), Y = Dot(t, c.up), Z = Dot(t, c.forward);
    return {160.0 * (1.0 + (199.0 / 256.0) * X / Z), 100.0 * (1.0 - Y / Z)};
}

std::string Describe(const Solid& s, size_t face) {
    return s.name + " face " + std::to_string(face + 1);
}

// The vertices in boxes: a grid of 8 x 8 x 8 cells over the solid, each with the bounds of the
// vertices that fall into it.
struct Cell {
    Vec3 lo, hi;
    std::vector<int> verts;
};

std::vector<Cell> Cells(const Solid& s) {
    Vec3 lo = s.verts[0], hi = s.verts[0];
    for (const Vec3& v : s.verts) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    constexpr int kGrid = 8;
    auto slot = [&](double c, double a, double b) {
        return b > a ? std::min(kGrid - 1, static_cast<int>((c - a) / (b - a) * kGrid)) : 0;
    };
    std::vector<Cell> grid(kGrid * kGrid * kGrid);
    for (size_t i = 0; i < s.verts.size(); ++i) {
        const Vec3 v = s.verts[i];
        Cell& c = grid[(slot(v.x, lo.x, hi.x) * kGrid + slot(v.y, lo.y, hi.y)) * kGrid +
                       slot(v.z, lo.z, hi.z)];
        if (c.verts.empty()) c.lo = c.hi = v;
        c.lo = {std::min(c.lo.x, v.x), std::min(c.lo.y, v.y), std::min(c.lo.z, v.z)};
        c.hi = {std::max(c.hi.x, v.x), std::max(c.hi.y, v.y), std::max(c.hi.z, v.z)};
        c.verts.push_back(static_cast<int>(i));
    }
    std::erase_if(grid, [](const Cell& c) { return c.verts.empty(); });
    return grid;
}

// The first vertex, not one of the face's own, that lies beyond the plane Dot(normal, p) =
// limit; -1 when none does. A cell is skipped when the farthest corner of its bounds lies on
// this side: the products and sums round monotonically, so no vertex inside can come out
// beyond it either.
int Beyond(const Solid& s, const std::vector<Cell>& cells, const Face& f, double limit) {
    const Vec3 n = f.normal;
    int first = -1;
    for (const Cell& c : cells) {
        const Vec3 far = {n.x > 0 ? c.hi.x : c.lo.x, n.y > 0 ? c.hi.y : c.lo.y,
                          n.z > 0 ? c.hi.z : c.lo.z};
        if (Dot(n, far) <= limit) continue;
        for (int v : c.verts) {
            bool own = false;
            for (int k : f.corner) own = own || k == v;
            if (!own && Dot(n, s.verts[v]) > limit && (first < 0 || v < first)) first = v;
        }
    }
    return first;
}

} // namespace

std::string CheckSolid(const Solid& s) {
    const double kEps = 1e-9;
    if (s.faces.empty() || s.verts.empty()) return s.name + ": empty";
    const std::vector<Cell> cells = Cells(s);
    // The eye comes no closer than 0.875 to the origin, and every vertex must stay in front
    // of it. The cube's corners (0.866) are the tightest fit.
    for (size_t v = 0; v < s.verts.size(); ++v)
        if (Length(s.verts[v]) > 0.87)
            return s.name + ": vertex " + std::to_string(v) + " lies outside radius 0.87";

    // Closed and consistently wound: every directed edge of the outlines appears once and
    // its reverse appears once.
    std::map<std::pair<int, int>, int> edges;
    for (const Face& f : s.faces) {
        const int ring[4] = {f.corner[0], f.corner[1], f.corner[3], f.corner[2]};
        for (int i = 0; i < 4; ++i) ++edges[{ring[i], ring[(i + 1) % 4]}];
    }
    for (const auto& [e, count] : edges) {
        auto back = edges.find({e.second, e.first});
        if (count != 1 || back == edges.end() || back->second != 1)
            return s.name + ": edge " + std::to_string(e.first) + "-" + std::to_string(e.second) +
                   " is not shared by exactly two faces with opposite turns";
    }

    for (size_t i = 0; i < s.faces.size(); ++i) {
        const Face& f = s.faces[i];
        for (int c : f.corner)
            if (c < 0 || c >= static_cast<int>(s.verts.size()))
                return Describe(s, i) + ": corner out of range";
        if (std::fabs(Length(f.normal) - 1.0) > 1e-9) return Describe(s, i) + ": normal not unit";
        Vec3 p[4];
        for (int k = 0; k < 4; ++k) p[k] = s.verts[f.corner[k]];
        // Seen from outside, 0 -> 1 -> 3 -> 2 turns clockwise, which is a turn to the right at
        // every corner: each cross product of consecutive edges points into the solid. This
        // also makes the face convex.
        const Vec3 ring[4] = {p[0], p[1], p[3], p[2]};
        for (int k = 0; k < 4; ++k) {
            Vec3 a = ring[(k + 1) % 4] - ring[k], b = ring[(k + 2) % 4] - ring[(k + 1) % 4];
            if (Dot(Cross(a, b), f.normal) >= -kEps)
                return Describe(s, i) + ": not wound clockwise seen from outside";
        }
        // Nearly flat: the quads of the sphere are slightly twisted, which is harmless.
        double lo = 1e9, hi = -1e9;
        for (const Vec3& q : p) {
            lo = std::min(lo, Dot(f.normal, q));
            hi = std::max(hi, Dot(f.normal, q));
        }
        if (hi - lo > 0.01) return Describe(s, i) + ": not flat";
        // The solid must be convex (there is no depth buffer) and the normal outward: every
        // other vertex lies on the inner side of the face, the origin well inside.
        if (lo <= 0.1) return Describe(s, i) + ": normal points inwards";
        const int beyond = Beyond(s, cells, f, lo + 1e-9);
        if (beyond >= 0)
            return Describe(s, i) + ": solid is not convex behind it (vertex " +
                   std::to_string(beyond) + ")";
    }

    // What the renderer will do: from eyes all around the solid, near and far, a face whose
    // normal points at the eye must come out clockwise on the screen (rows grow downwards)
    // and one that points away counter-clockwise.
    // A solid of many faces is seen from every so many of the views only, enough of them to
    // keep the generator quick: its faces come from the same code as those of smaller ones.
    const size_t every = std::max<size_t>(1, s.faces.size() * 48 * 23 * 3 / 4000000);
    size_t view = 0;
    int tested = 0;
    for (int ia = 0; ia < 48; ++ia) {
        for (int ie = -11; ie <= 11; ++ie) {
            for (double r : {0.875, 2.0, 6.0}) {
                if (view++ % every != 0) continue;
                Camera cam = OrbitCamera(ia * det::kPi / 24 + 0.01, ie * det::kPi / 24 + 0.003, r);
                for (size_t i = 0; i < s.faces.size(); ++i) {
                    const Face& f = s.faces[i];
                    // The renderer's test: the eye against corner 0's plane. Skip faces seen
                    // almost edge-on, where a slightly twisted quad may go either way and
                    // shows as a sliver at most.
                    Vec3 toEye = cam.eye - s.verts[f.corner[0]];
                    double facing = Dot(toEye, f.normal) / Length(toEye);
                    if (std::fabs(facing) < 0.02) continue;
                    Point2 q[4];
                    for (int k = 0; k < 4; ++k) {
                        if (Dot(s.verts[f.corner[k]] - cam.eye, cam.forward) <= 0)
                            return Describe(s, i) + ": a corner lies behind the eye";
                        q[k] = Project(cam, s.verts[f.corner[k]]);
                    }
                    const Point2 ring[4] = {q[0], q[1], q[3], q[2]};
                    // Shoelace sum: positive means clockwise when y grows downwards.
                    double area = 0;
                    for (int k = 0; k < 4; ++k)
                        area += ring[k].x * ring[(k + 1) % 4].y - ring[(k + 1) % 4].x * ring[k].y;
                    if ((facing > 0) != (area > 0))
                        return Describe(s, i) +
                               (facing > 0 ? ": faces the eye but is drawn counter-clockwise"
                                           : ": faces away but is drawn clockwise") +
                               " (cosine " + std::to_string(facing) + ")";
                    ++tested;
                }
            }
        }
    }
    if (tested == 0) return s.name + ": no view tested";
    return "";
}

namespace {

void AppendNumber(std::string& out, double v) {
    if (std::fabs(v) < 5e-7) v = 0.0; // no "-0.000000"
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    out += buf;
}

void AppendVector(std::string& out, Vec3 v) {
    AppendNumber(out, v.x);
    out += ' ';
    AppendNumber(out, v.y);
    out += ' ';
    AppendNumber(out, v.z);
}

} // namespace

std::string FormatSolid(const Solid& s) {
    std::string out;
    out += "/ " + s.description + "\n";
    out += "/ generated by genassets; edit the generator, not this file\n";
    out += "/ layout: face count, vertex count, the vertices (x y z), then per face its tag,\n";
    out += "/ its outward unit normal and its four corners in grid order (around: 0 1 3 2)\n";
    out += std::to_string(s.faces.size()) + "\n";
    out += std::to_string(s.verts.size()) + "\n";
    out += "/ vertices\n";
    for (const Vec3& v : s.verts) {
        AppendVector(out, v);
        out += '\n';
    }
    out += "/ faces\n";
    for (size_t i = 0; i < s.faces.size(); ++i) {
        const Face& f = s.faces[i];
        out += std::to_string(i + 1) + ' ';
        AppendVector(out, f.normal);
        for (int c : f.corner) out += ' ' + std::to_string(c);
        out += '\n';
    }
    return out;
}
