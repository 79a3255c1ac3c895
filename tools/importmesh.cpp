#include "importmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

namespace importmesh {

namespace {

// One step of the renderer's 16.16 coordinates, in the object's units.
constexpr double kStep = 1.0 / 65536.0;

using Ring = std::vector<int>; // vertex numbers, counter-clockwise seen from outside

// Twice the area times the normal of a closed outline (Newell): a best fit when the outline is
// not flat, and pointing outwards for a counter-clockwise outline.
Point AreaNormal(const std::vector<Point>& p, const Ring& ring) {
    Point n{0, 0, 0};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        Point a = p[ring[i]], b = p[ring[(i + 1) % ring.size()]];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

double LongestEdge(const std::vector<Point>& p, const Ring& ring) {
    double longest = 0;
    for (std::size_t i = 0; i < ring.size(); ++i)
        longest = std::max(longest, Length(p[ring[(i + 1) % ring.size()]] - p[ring[i]]));
    return longest;
}

// No area worth a pixel: thinner than one step of the renderer's coordinates.
bool Degenerate(const std::vector<Point>& p, const Ring& ring) {
    return ring.size() < 3 || Length(AreaNormal(p, ring)) <= LongestEdge(p, ring) * kStep;
}

// Every corner within a thousandth of the face's size (and two coordinate steps) of its plane.
bool Planar(const std::vector<Point>& p, const Ring& ring, Point unit) {
    Point centre{0, 0, 0};
    for (int v : ring) centre = centre + p[v];
    centre = centre * (1.0 / ring.size());
    double off = 0;
    for (int v : ring) off = std::max(off, std::fabs(Dot(p[v] - centre, unit)));
    return off <= 1e-3 * LongestEdge(p, ring) + 2 * kStep;
}

// Turns left (counter-clockwise) at every corner, or runs straight on: the scan conversion fills
// such an outline whole, between one left and one right edge.
bool Convex(const std::vector<Point>& p, const Ring& ring, Point unit) {
    std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        Point a = p[ring[i]], b = p[ring[(i + 1) % n]], c = p[ring[(i + 2) % n]];
        Point e1 = b - a, e2 = c - b;
        if (Dot(Cross(e1, e2), unit) < -1e-9 * Length(e1) * Length(e2)) return false;
    }
    return true;
}

// Triangles of a polygon that is not flat or not convex, by cutting off ears in the plane
// that the polygon faces most.
std::vector<Ring> EarClip(const std::vector<Point>& p, const Ring& ring, Point normal) {
    // 2-D coordinates in which the outline runs counter-clockwise.
    double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    auto flat = [&](int v) -> std::pair<double, double> {
        Point q = p[v];
        if (az >= ax && az >= ay) return normal.z > 0 ? std::pair{q.x, q.y} : std::pair{q.y, q.x};
        if (ax >= ay) return normal.x > 0 ? std::pair{q.y, q.z} : std::pair{q.z, q.y};
        return normal.y > 0 ? std::pair{q.z, q.x} : std::pair{q.x, q.z};
    };
    auto turn = [&](int a, int b, int c) {
        auto [x1, y1] = flat(a);
        auto [x2, y2] = flat(b);
        auto [x3, y3] = flat(c);
        return (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
    };
    std::vector<Ring> out;
    Ring left = ring;
    while (left.size() > 3) {
        std::size_t n = left.size();
        bool cut = false;
        for (std::size_t i = 0; i < n && !cut; ++i) {
            int a = left[(i + n - 1) % n], b = left[i], c = left[(i + 1) % n];
            if (turn(a, b, c) <= 0) continue; // a reflex or straight corner is no ear
            bool inside = false;
            for (int v : left) {
                if (v == a || v == b || v == c) continue;
                inside = turn(a, b, v) >= 0 && turn(b, c, v) >= 0 && turn(c, a, v) >= 0;
                if (inside) break;
            }
            if (inside) continue;
            out.push_back({a, b, c});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
            cut = true;
        }
        if (!cut) {
            // Not a simple outline: a fan over what is left is the best there is.
            for (std::size_t i = 1; i + 1 < left.size(); ++i)
                out.push_back({left[0], left[i], left[i + 1]});
            return out;
        }
    }
    out.push_back(left);
    return out;
}

// A quad that is not flat or not convex as two triangles. The diagonal chosen leaves both
// triangles facing the way the quad faces; where both do, the one that folds outwards, as a
// convex solid would, and then the shorter.
std::vector<Ring> SplitQuad(const std::vector<Point>& p, const Ring& q, Point normal) {
    struct Option {
        Ring first, second;
        int other; // the corner of the second triangle that is not on the diagonal
        double diagonal;
    };
    Option options[2] = {
        {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}, q[3], Length(p[q[2]] - p[q[0]])},
        {{q[1], q[2], q[3]}, {q[1], q[3], q[0]}, q[0], Length(p[q[3]] - p[q[1]])},
    };
    int best = -1;
    double best_score = 0;
    for (int k = 0; k < 2; ++k) {
        const Option& o = options[k];
        Point n1 = AreaNormal(p, o.first), n2 = AreaNormal(p, o.second);
        if (Dot(n1, normal) <= 0 || Dot(n2, normal) <= 0) continue;
        if (Degenerate(p, o.first) || Degenerate(p, o.second)) continue;
        bool outwards = Dot(n1, p[o.other] - p[o.first[0]]) <= 0;
        double score = (outwards ? 10.0 : 1.0) / (1.0 + o.diagonal);
        if (best < 0 || score > best_score) {
            best = k;
            best_score = score;
        }
    }
    if (best < 0) return EarClip(p, q, normal);
    return {options[best].first, options[best].second};
}

// The pieces a polygon is drawn as, each a triangle or a flat convex quad.
std::vector<Ring> Pieces(const std::vector<Point>& p, const Ring& ring) {
    Point normal = AreaNormal(p, ring);
    Point unit = normal * (1.0 / Length(normal));
    if (ring.size() == 3) return {ring};
    bool simple = Planar(p, ring, unit) && Convex(p, ring, unit);
    if (ring.size() == 4) return simple ? std::vector<Ring>{ring} : SplitQuad(p, ring, normal);
    if (!simple) return EarClip(p, ring, normal);
    // A flat convex polygon as a fan of quads from its first corner, the last perhaps a
    // triangle: every piece of a convex outline is convex.
    std::vector<Ring> out;
    std::size_t i = 1;
    for (; i + 2 < ring.size(); i += 2) out.push_back({ring[0], ring[i], ring[i + 1], ring[i + 2]});
    if (i + 1 < ring.size()) out.push_back({ring[0], ring[i], ring[i + 1]});
    return out;
}

// Points closer than one coordinate step become one; then every point is put on the renderer's
// coordinate grid, and points that land on the same grid point become one too. Returns the
// vertex of every point (-1 for points no polygon uses), and gives each vertex where the point
// that made it lay before the rounding (as_read).
std::vector<int> Weld(const std::vector<Point>& points, const std::vector<bool>& used,
                      std::vector<Point>* verts, std::vector<Point>* as_read, int* welded) {
    auto cell = [](double v) { return static_cast<std::int64_t>(std::floor(v / kStep)); };
    auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        constexpr std::int64_t bias = std::int64_t{1} << 20; // cells lie within +-57000
        return static_cast<std::uint64_t>(x + bias) << 42 |
               static_cast<std::uint64_t>(y + bias) << 21 | static_cast<std::uint64_t>(z + bias);
    };
    std::unordered_map<std::uint64_t, std::vector<int>> near; // cell -> vertices in it
    std::unordered_map<std::uint64_t, int> exact;             // grid point -> vertex
    std::vector<int> vertex(points.size(), -1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!used[i]) continue;
        Point q = points[i];
        std::int64_t cx = cell(q.x), cy = cell(q.y), cz = cell(q.z);
        int found = -1;
        for (std::int64_t dx = -1; dx <= 1 && found < 0; ++dx)
            for (std::int64_t dy = -1; dy <= 1 && found < 0; ++dy)
                for (std::int64_t dz = -1; dz <= 1 && found < 0; ++dz) {
                    auto it = near.find(key(cx + dx, cy + dy, cz + dz));
                    if (it == near.end()) continue;
                    for (int v : it->second)
                        if (Length(points[v] - q) <= kStep) {
                            found = vertex[v];
                            break;
                        }
                }
        bool created = false;
        if (found < 0) {
            Point g = {std::round(q.x * 65536.0) * kStep, std::round(q.y * 65536.0) * kStep,
                       std::round(q.z * 65536.0) * kStep};
            std::uint64_t at = key(std::llround(g.x * 65536.0), std::llround(g.y * 65536.0),
                                   std::llround(g.z * 65536.0));
            auto it = exact.find(at);
            if (it != exact.end()) {
                found = it->second;
            } else {
                found = static_cast<int>(verts->size());
                verts->push_back(g);
                as_read->push_back(q);
                exact[at] = found;
                created = true;
            }
        }
        if (!created) ++*welded;
        vertex[i] = found;
        near[key(cx, cy, cz)].push_back(static_cast<int>(i));
    }
    return vertex;
}

// A corner this far in front of a face's plane still counts as on it: a thousandth of the
// radius, far above what single-precision coordinates in a file are off by, and below a pixel
// from all but the nearest eyes.
constexpr double kOnThePlane = 1e-3 * kRadius;

// The points in boxes that halve along their longest side, down to a few points each: the
// question "does any point lie beyond this plane" then passes over every box that lies behind
// it whole.
struct Box {
    Point lo, hi;
    int begin, end; // the box's points: ids[begin] to ids[end - 1]
    int inner = -1; // its two halves, at inner and inner + 1; -1 for a box of points
};

struct Boxes {
    const std::vector<Point>* points;
    std::vector<int> ids;
    std::vector<Box> boxes; // the whole at 0
};

void Split(Boxes& t, int at) {
    Box b = t.boxes[at];
    const std::vector<Point>& p = *t.points;
    Point lo = p[t.ids[b.begin]], hi = lo;
    for (int i = b.begin; i < b.end; ++i) {
        const Point& q = p[t.ids[i]];
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    t.boxes[at].lo = lo;
    t.boxes[at].hi = hi;
    if (b.end - b.begin <= 8) return;
    Point size = hi - lo;
    double Point::*axis = size.x >= size.y && size.x >= size.z ? &Point::x
                          : size.y >= size.z                   ? &Point::y
                                                               : &Point::z;
    int middle = b.begin + (b.end - b.begin) / 2;
    std::nth_element(t.ids.begin() + b.begin, t.ids.begin() + middle, t.ids.begin() + b.end,
                     [&](int u, int v) { return p[u].*axis < p[v].*axis; });
    auto inner = static_cast<int>(t.boxes.size());
    t.boxes[at].inner = inner;
    t.boxes.push_back({{}, {}, b.begin, middle});
    t.boxes.push_back({{}, {}, middle, b.end});
    Split(t, inner);
    Split(t, inner + 1);
}

// Whether a point of box at lies farther than limit along n.
bool Beyond(const Boxes& t, int at, Point n, double limit) {
    const Box& b = t.boxes[at];
    double reach = (n.x > 0 ? n.x * b.hi.x : n.x * b.lo.x) +
                   (n.y > 0 ? n.y * b.hi.y : n.y * b.lo.y) +
                   (n.z > 0 ? n.z * b.hi.z : n.z * b.lo.z);
    if (reach <= limit) return false;
    if (b.inner < 0) {
        for (int i = b.begin; i < b.end; ++i)
            if (Dot((*t.points)[t.ids[i]], n) > limit) return true;
        return false;
    }
    return Beyond(t, b.inner, n, limit) || Beyond(t, b.inner + 1, n, limit);
}

// Every corner of every piece on or behind the plane of every piece (laid through its corner
// farthest out): then no two faces turned to an eye outside ever cover the same pixel, and the
// order they are drawn in makes no difference. A solid with a hollow, or two solids side by
// side, has a face with corners in front of it.
bool ConvexSolid(const std::vector<Point>& p, const std::vector<Ring>& pieces) {
    Boxes t{&p, {}, {}};
    std::vector<bool> corner(p.size(), false);
    for (const Ring& r : pieces)
        for (int v : r) corner[v] = true;
    for (std::size_t v = 0; v < p.size(); ++v)
        if (corner[v]) t.ids.push_back(static_cast<int>(v));
    if (t.ids.empty()) return true;
    t.boxes.push_back({{}, {}, 0, static_cast<int>(t.ids.size())});
    Split(t, 0);
    for (const Ring& r : pieces) {
        Point n = AreaNormal(p, r);
        if (!(Length(n) > 0)) continue; // no area before the rounding: no plane to speak of
        n = n * (1.0 / Length(n));
        double plane = -INFINITY;
        for (int v : r) plane = std::max(plane, Dot(p[v], n));
        if (Beyond(t, 0, n, plane + kOnThePlane)) return false;
    }
    return true;
}

void AppendNumber(std::string& out, double v, bool exact) {
    char buf[40];
    if (exact) {
        // A whole number of 1/65536 has at most 16 decimals, and printed in full it reads back
        // as exactly that number: the loader's truncation cannot lose a step.
        std::snprintf(buf, sizeof buf, "%.16f", v);
        std::string s = buf;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        if (s == "-0") s = "0";
        out += s;
        return;
    }
    if (std::fabs(v) < 5e-7) v = 0.0; // no "-0.000000"
    std::snprintf(buf, sizeof buf, "%.6f", v);
    out += buf;
}

} // namespace

Solid Convert(const Mesh& mesh, Summary* summary) {
    *summary = Summary{};
    summary->polygons = static_cast<int>(mesh.polygons.size());
    Solid solid;

    // Only the points that faces use decide the centre and the size.
    std::vector<bool> used(mesh.points.size(), false);
    std::vector<const std::vector<std::uint32_t>*> faces;
    for (const auto& polygon : mesh.polygons) {
        bool ok = polygon.size() >= 3;
        for (std::uint32_t v : polygon) ok = ok && v < mesh.points.size();
        for (std::uint32_t v : polygon) {
            if (!ok) break;
            const Point& q = mesh.points[v];
            ok = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
            summary->not_finite += !ok;
        }
        if (!ok) {
            ++summary->dropped;
            continue;
        }
        for (std::uint32_t v : polygon) used[v] = true;
        faces.push_back(&polygon);
    }
    if (faces.empty()) return solid;

    // Centred on the middle of the bounding box, and scaled so that the farthest corner lies
    // on the radius the eye never enters.
    Point lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        if (!used[i]) continue;
        const Point& q = mesh.points[i];
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    Point centre = (lo + hi) * 0.5;
    double reach = 0;
    for (std::size_t i = 0; i < mesh.points.size(); ++i)
        if (used[i]) reach = std::max(reach, Length(mesh.points[i] - centre));
    if (!(reach > 0) || !std::isfinite(reach)) {
        summary->dropped = summary->polygons;
        return solid;
    }
    // Rounding to the coordinate grid may move a corner by up to 0.9 steps outwards.
    double scale = (kRadius - kStep) / reach;
    std::vector<Point> placed(mesh.points.size());
    for (std::size_t i = 0; i < mesh.points.size(); ++i)
        if (used[i]) placed[i] = (mesh.points[i] - centre) * scale;

    std::vector<Point> verts, exact;
    std::vector<int> vertex = Weld(placed, used, &verts, &exact, &summary->welded);

    std::vector<Ring> pieces;
    for (const auto* polygon : faces) {
        Ring ring;
        for (std::uint32_t v : *polygon) {
            int w = vertex[v];
            if (ring.empty() || ring.back() != w) ring.push_back(w);
        }
        while (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
        if (Degenerate(verts, ring)) {
            ++summary->dropped;
            continue;
        }
        int kept = 0;
        for (Ring& piece : Pieces(verts, ring)) {
            if (Degenerate(verts, piece)) continue; // a sliver of a split
            pieces.push_back(std::move(piece));
            ++kept;
        }
        if (kept == 0) ++summary->dropped;
        if (kept > 1) ++summary->split;
    }

    // A closed surface whose outlines run clockwise seen from outside encloses a negative
    // volume: such a model was written the other way round, and is turned as a whole. Each
    // face counts once: the same face again (written twice, or a polygon that runs round one
    // outline many times) encloses nothing more, and must not outvote all the others.
    double volume = 0;
    std::set<Ring> counted;
    for (const Ring& r : pieces) {
        Ring first_lowest = r;
        std::rotate(first_lowest.begin(),
                    std::min_element(first_lowest.begin(), first_lowest.end()), first_lowest.end());
        if (!counted.insert(std::move(first_lowest)).second) continue;
        for (std::size_t i = 1; i + 1 < r.size(); ++i)
            volume += Dot(verts[r[0]], Cross(verts[r[i]], verts[r[i + 1]]));
    }
    summary->inside_out = volume < 0;
    if (summary->inside_out)
        for (Ring& r : pieces) std::reverse(r.begin() + 1, r.end());
    // On the coordinates as read: the rounding to the grid tilts small faces by more than the
    // shape does.
    summary->convex = ConvexSolid(exact, pieces);

    // Vertices in the order the faces first use them; points no face keeps are left out.
    std::vector<int> renumber(verts.size(), -1);
    for (const Ring& r : pieces) {
        Face face;
        // Counter-clockwise from outside is a, b, c(, d); the renderer goes around clockwise,
        // 0 -> 1 -> 3 -> 2, so corner 1 is the last of the ring and 2 the second. A triangle
        // doubles its second corner, which then stands at 2 and 3: the last edge has no length.
        int ring_at[4] = {r[0], r.back(), r[1], r.size() == 4 ? r[2] : r[1]};
        for (int k = 0; k < 4; ++k) {
            int& n = renumber[ring_at[k]];
            if (n < 0) {
                n = static_cast<int>(solid.verts.size());
                solid.verts.push_back(verts[ring_at[k]]);
            }
            face.corner[k] = n;
        }
        Point normal = AreaNormal(verts, r);
        face.normal = normal * (1.0 / Length(normal));
        solid.faces.push_back(face);
        ++(r.size() == 4 ? summary->quads : summary->triangles);
    }
    return solid;
}

std::string Format(const Solid& solid, const std::vector<std::string>& comments) {
    std::string out;
    for (const std::string& line : comments) {
        // A comment runs to the end of its line: a line break inside it would let the rest be
        // read as numbers.
        std::string clean = line;
        for (char& c : clean)
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        out += "/ " + clean + "\n";
    }
    out += std::to_string(solid.faces.size()) + "\n";
    out += std::to_string(solid.verts.size()) + "\n";
    out += "/ vertices: x y z\n";
    for (const Point& v : solid.verts) {
        AppendNumber(out, v.x, true);
        out += ' ';
        AppendNumber(out, v.y, true);
        out += ' ';
        AppendNumber(out, v.z, true);
        out += '\n';
    }
    out += "/ faces: tag, outward normal, corners in grid order (around: 0 1 3 2)\n";
    for (std::size_t i = 0; i < solid.faces.size(); ++i) {
        const Face& f = solid.faces[i];
        out += std::to_string(i + 1) + ' ';
        AppendNumber(out, f.normal.x, false);
        out += ' ';
        AppendNumber(out, f.normal.y, false);
        out += ' ';
        AppendNumber(out, f.normal.z, false);
        for (int c : f.corner) out += ' ' + std::to_string(c);
        out += '\n';
    }
    return out;
}

} // namespace importmesh
