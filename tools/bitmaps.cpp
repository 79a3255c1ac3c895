/*
 * Builds a 256-colour palette and a set of 64 x 64 indexed pictures, and packs both into a texture
 * file. MakePalette fills ramps and flat hue bands at fixed index ranges, and the painters address
 * those same ranges through helpers such as Grey, Wood and Flat, so a change to the palette layout
 * changes every picture. Each painter computes a palette index per pixel from periodic noise,
 * distances or stripes, and draws details on top where it needs them. All noise and random seeds
 * are constants, and painters share no state. MakeBitmaps runs them in table order, and
 * FormatTextureFile takes its result together with the palette.
 */
#include "bitmaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "detmath.h"

namespace {

constexpr int kSize = 64;
constexpr double kTau = 2.0 * det::kPi;

// ---------------------------------------------------------------------------------------
// Palette

struct Rgb {
    double r, g, b; // DAC levels, 0..63
};

struct Key {
    double t;
    Rgb c;
};

// Rounds each level to the nearest whole number and clamps it to 0..63, so a colour slightly
// outside the range saturates instead of wrapping round when narrowed to a byte.
void SetEntry(Palette& p, int i, Rgb c) {
    auto level = [](double v) {
        return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 63.0));
    };
    p[3 * i] = level(c.r);
    p[3 * i + 1] = level(c.g);
    p[3 * i + 2] = level(c.b);
}

// count entries from first on, running through the key colours.
void Ramp(Palette& p, int first, int count, std::initializer_list<Key> keys) {
    const Key* k = keys.begin();
    for (int j = 0; j < count; ++j) {
        // The first entry gets t = 0 and the last t = 1, so both end keys appear exactly. A ramp
        // of one entry takes the first key, which avoids dividing by zero.
        double t = count > 1 ? static_cast<double>(j) / (count - 1) : 0.0;
        const Key* a = k;
        while (a + 2 != keys.end() && t > (a + 1)->t) ++a;
        const Key* b = a + 1;
        double s = std::clamp((t - a->t) / (b->t - a->t), 0.0, 1.0);
        SetEntry(p, first + j,
                 {a->c.r + (b->c.r - a->c.r) * s, a->c.g + (b->c.g - a->c.g) * s,
                  a->c.b + (b->c.b - a->c.b) * s});
    }
}

// h in turns, s and v in 0..1; result in DAC levels.
Rgb Hsv(double h, double s, double v) {
    // Dropping the whole turns lets callers pass hues outside 0..1. Example: h = 1.25 becomes 0.25
    // * 6 = 1.5, which is sector 1 with f = 0.5, halfway from yellow to green.
    h = (h - std::floor(h)) * 6.0;
    // The remainder matters for a tiny negative h: h - floor(h) can round up to exactly 1.0,
    // giving 6, which then falls back to sector 0, the same red.
    int sector = static_cast<int>(h) % 6;
    double f = h - std::floor(h);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return {r * 63, g * 63, b * 63};
}

// Within a band of flat colours the hues are stepped by 7/16 of a turn, so that
// neighbouring palette entries (neighbouring faces in the flat-colour method) differ
// clearly; hue h of a band sits at position (7 h) mod 16, since 7 * 7 = 1 mod 16.
int HuePosition(int hue) {
    // Hues 0, 1, 2 and 3 land at positions 0, 7, 14 and 5. The argument must not be negative,
    // since % would then give a negative position; Flat normalises the hue before calling.
    return (hue * 7) % pal::kHues;
}

struct FlatBand {
    double hueOffset, saturation, value;
};

// The row number is the band argument of Flat, and MakePalette writes the bands in this order.
// Reordering rows therefore recolours the painters that name a band by number.
constexpr FlatBand kFlatBands[5] = {
    {0.0, 0.85, 0.60},     // 112..127 deep
    {0.0, 0.85, 1.00},     // 128..143 vivid: the flat-colour method starts here
    {0.0, 0.45, 1.00},     // 144..159 pastel
    {1.0 / 32, 1.0, 0.80}, // 160..175 strong, half a step round the wheel
    {1.0 / 32, 0.6, 0.90}, // 176..191 soft
};

// The weights add up to 1, so the result stays on the 0..63 scale of the levels. CheckPalette
// compares these values to see that a ramp keeps getting brighter.
double Luma(const Palette& p, int i) {
    return 0.30 * p[3 * i] + 0.59 * p[3 * i + 1] + 0.11 * p[3 * i + 2];
}

// ---------------------------------------------------------------------------------------
// Drawing helpers

struct Canvas {
    // One palette index per pixel, row by row from the top: pixel (x, y) is at y * kSize + x.
    std::vector<uint8_t> px = std::vector<uint8_t>(kSize * kSize, 0);
    // Pixels outside the canvas are dropped, so details may hang over an edge. Starfield counts on
    // this for the arms of stars that sit on the border.
    void Set(int x, int y, int index) {
        if (x >= 0 && x < kSize && y >= 0 && y < kSize)
            px[y * kSize + x] = static_cast<uint8_t>(index);
    }
    // Paint every pixel from a function of its column and row.
    template <class F> void Fill(F f) {
        // Writes the whole canvas, so anything drawn with Set has to come after Fill or it is
        // lost.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) Set(x, y, f(x, y));
    }
};

// Ordered dither threshold in [0, 1): smooths ramps that have few entries.
double Bayer(int x, int y) {
    static const int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The 16 thresholds run from 0.03125 to 0.96875 in steps of 1/16, and the mask repeats every 4
    // pixels, so it joins up across the edges of the picture.
    return (kMatrix[y & 3][x & 3] + 0.5) / 16.0;
}

// Entry of a ramp for a level t in [0, 1], dithered by position.
int Level(int first, int count, double t, int x, int y) {
    // The 0.5 taken off here comes back in the rounding below, so the result is floor(level +
    // threshold). Example: a level of 10.25 becomes 11 on the 4 of 16 pixels whose threshold is
    // above 0.75 and 10 on the rest, which averages to 10.25.
    double v = std::clamp(t, 0.0, 1.0) * (count - 1) + Bayer(x, y) - 0.5;
    int j = static_cast<int>(std::floor(v + 0.5));
    return first + std::clamp(j, 0, count - 1);
}

int Grey(double t, int x, int y) {
    return Level(pal::kGrey, pal::kGreyCount, t, x, y);
}
int Red(double t, int x, int y) {
    return Level(pal::kRed, pal::kRampCount, t, x, y);
}
int Green(double t, int x, int y) {
    return Level(pal::kGreen, pal::kRampCount, t, x, y);
}
int Blue(double t, int x, int y) {
    return Level(pal::kBlue, pal::kRampCount, t, x, y);
}
int Wood(double t, int x, int y) {
    return Level(pal::kWood, pal::kWoodCount, t, x, y);
}
int Sky(double t, int x, int y) {
    return Level(pal::kSky, pal::kSkyCount, t, x, y);
}
// Accepts any hue, including negative ones: -1 becomes 15. Plasma and Kaleidoscope compute hues
// that run past one turn and leave the wrapping to this function. The band is not checked and must
// be 0..4.
int Flat(int band, int hue) {
    return pal::kFlat + band * pal::kHues +
           HuePosition(((hue % pal::kHues) + pal::kHues) % pal::kHues);
}

double Frac(double v) {
    return v - std::floor(v);
}
// Also works with a greater than b, which gives a falling curve; Crosshatch uses that for a
// shadow. The two must differ, because their difference is the divisor.
double Smoothstep(double a, double b, double v) {
    double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}
// Result is in 0..period - 1 for negative v too: Wrap(-1, 8) is 7, where % alone would give -1.
// The period must be positive.
int Wrap(int v, int period) {
    return ((v % period) + period) % period;
}
// Repeated multiplication, so a negative base is fine and an exponent of zero or less gives 1.
double Pow(double v, int n) {
    double r = 1;
    while (n-- > 0) r *= v;
    return r;
}
double Dist(double dx, double dy) {
    return std::sqrt(dx * dx + dy * dy);
}

// Perlin gradient noise, periodic with the given period in lattice cells; about -1..1.
double Perlin(double x, double y, int period, uint32_t seed) {
    static const double kR = 0.70710678118654752440;
    static const double kGrad[8][2] = {{1, 0},   {-1, 0},   {0, 1},    {0, -1},
                                       {kR, kR}, {-kR, kR}, {kR, -kR}, {-kR, -kR}};
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    double fx = x - ix, fy = y - iy;
    auto corner = [&](int cx, int cy) {
        // Lattice coordinates are wrapped before hashing, so the last cell uses the same gradients
        // as the first at their common edge. That is what makes the noise repeat without a seam;
        // the offsets fx - cx and fy - cy must stay unwrapped.
        uint32_t h = det::Hash(Wrap(ix + cx, period), Wrap(iy + cy, period), seed) & 7;
        return kGrad[h][0] * (fx - cx) + kGrad[h][1] * (fy - cy);
    };
    // The curve has zero slope and zero curvature at 0 and 1, so no creases show along the cell
    // borders. At a lattice point itself the noise is exactly 0.
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    double u = fade(fx), v = fade(fy);
    double a = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
    double b = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
    // With unit gradients the blend reaches about 0.707, so the factor 1.4 brings it to about 1.
    return 1.4 * (a + (b - a) * v);
}

// Fractal sum of Perlin octaves over the unit square (u, v in 0..1), periodic across it.
double Fbm(double u, double v, int baseCells, int octaves, uint32_t seed, double gain = 0.5) {
    // Needs at least one octave, otherwise the final division is 0 / 0. Dividing by the summed
    // amplitudes keeps the range independent of the octave count: three octaves at gain 0.5 weigh
    // 1, 0.5 and 0.25 and are divided by 1.75.
    double sum = 0, amp = 1, norm = 0;
    int cells = baseCells;
    for (int o = 0; o < octaves; ++o) {
        // The cell count serves as both frequency and period, so each octave closes exactly at u =
        // 1 and v = 1. The seed changes per octave to keep the layers from repeating one another's
        // gradients.
        sum += amp * Perlin(u * cells, v * cells, cells, seed + 977u * o);
        norm += amp;
        amp *= gain;
        cells *= 2;
    }
    return sum / norm;
}

// Sum of absolute octaves: sharp creases, for marble veins, lava and fire.
double Turbulence(double u, double v, int baseCells, int octaves, uint32_t seed) {
    double sum = 0, amp = 1, norm = 0;
    int cells = baseCells;
    for (int o = 0; o < octaves; ++o) {
        // Taking the absolute value folds the noise at its zero crossings, and those folds are the
        // creases. The sum is never negative, unlike Fbm, so callers can use it directly as a
        // phase shift.
        sum += amp * std::fabs(Perlin(u * cells, v * cells, cells, seed + 613u * o));
        norm += amp;
        amp *= 0.5;
        cells *= 2;
    }
    return sum / norm;
}

// Cellular noise: distance to the nearest and second nearest of one jittered point per
// cell, in cell units, and the nearest point's cell.
struct Cellular {
    double f1, f2;
    int cellX, cellY;
    // Not wrapped, unlike cellX and cellY: near an edge this point can lie outside 0..cells, so
    // that its offset from the pixel is the true short way.
    double px, py; // the nearest point, in cell units
};

Cellular Worley(double u, double v, int cells, uint32_t seed, double jitter = 0.8) {
    double x = u * cells, y = v * cells;
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    Cellular c{1e9, 1e9, 0, 0, 0, 0};
    // Two rings of neighbours are searched, not one. At the default jitter a pixel in the corner
    // of its cell can be 1.27 cells from the points around it, yet only 1.1 from a point two cells
    // over.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            int cx = ix + dx, cy = iy + dy;
            // The hash takes the wrapped cell, so opposite edges of the picture see the same
            // points, while the distance uses the unwrapped cell. Mixing up the two would show a
            // seam or give wrong distances.
            int wx = Wrap(cx, cells), wy = Wrap(cy, cells);
            double jx = 0.5 + jitter * (det::HashUnit(wx, wy, seed) - 0.5);
            double jy = 0.5 + jitter * (det::HashUnit(wx, wy, seed ^ 0x5bd1e995u) - 0.5);
            double qx = cx + jx, qy = cy + jy;
            double d = std::sqrt((qx - x) * (qx - x) + (qy - y) * (qy - y));
            // The old nearest distance moves down to second place before it is replaced. On a tie
            // the second branch sets f2 equal to f1, so f2 - f1 is 0 on a border between cells,
            // which the painters use to find joints and cracks.
            if (d < c.f1) {
                c.f2 = c.f1;
                c.f1 = d;
                c.cellX = wx;
                c.cellY = wy;
                c.px = qx;
                c.py = qy;
            } else if (d < c.f2) {
                c.f2 = d;
            }
        }
    }
    return c;
}

// Samples the centre of a pixel, 0.0078 to 0.9922, so the picture is symmetric about 0.5 and no
// pixel falls exactly on the centre.
double U(int x) {
    return (x + 0.5) / kSize;
}

// ---------------------------------------------------------------------------------------
// The bitmaps

// Orientation card: a colour per quadrant, brighter towards the top-left corner of the
// picture, and an arrow pointing up. Shows at a glance how a face is textured.
void TestCard(Canvas& c) {
    c.Fill([](int x, int y) {
        bool right = x >= 32, bottom = y >= 32;
        // Runs from 0.85 in the top-left corner of each quadrant to 0.5 in its bottom-right one,
        // where both offsets are 31 and add up to 62.
        double t = 0.85 - 0.35 * ((x & 31) + (y & 31)) / 62.0;
        int idx = !right && !bottom  ? Red(t, x, y)
                  : right && !bottom ? Green(t, x, y)
                  : !right           ? Blue(t, x, y)
                                     : Wood(t, x, y);
        if (x == 0 || y == 0 || x == 63 || y == 63 || x == 31 || x == 32 || y == 31 || y == 32)
            idx = pal::kGrey + 13;
        // Arrow: a triangle head and a shaft.
        int ax = x - 32, ay = y - 12;
        // The odd width 2 * ax + 1 centres the head between columns 31 and 32. Row 0 of the head
        // covers ax = -1 and 0, two pixels; row 13 covers -14 to 13, twenty-eight pixels.
        bool head = ay >= 0 && ay < 14 && std::abs(2 * ax + 1) <= 2 * ay + 1;
        bool shaft = y >= 26 && y < 52 && x >= 28 && x < 36;
        if (head || shaft) idx = pal::kGrey + 14;
        return idx;
    });
    // A black dot marks the top-left corner.
    for (int y = 3; y < 8; ++y)
        for (int x = 3; x < 8; ++x) c.Set(x, y, 0);
}

void Checkers(Canvas& c) {
    c.Fill([](int x, int y) {
        bool dark = ((x >> 3) + (y >> 3)) & 1;
        return dark ? Flat(1, 0) : pal::kGrey + 13;
    });
}

// Chessboard of dark and light wood, each square with a bevelled rim.
void WoodChess(Canvas& c) {
    c.Fill([](int x, int y) {
        int sx = x >> 4, sy = y >> 4, lx = x & 15, ly = y & 15;
        bool dark = (sx + sy) & 1;
        // The low factor on x and the high one on y stretch the noise 16 to 1 along the grain. The
        // offsets by square and the seed by column keep the grain from running on from one square
        // to the next.
        double grain =
            0.5 + 0.5 * Fbm(U(x) * 0.25 + sy * 0.37, U(y) * 4 + sx * 0.21, 2, 3, 71u + sx);
        double t = dark ? 0.22 + 0.12 * grain : 0.62 + 0.14 * grain;
        // Light and dark rims are added separately, so they cancel in the two corners where a lit
        // edge meets a shaded one.
        if (lx == 0 || ly == 0) t += 0.12;
        if (lx == 15 || ly == 15) t -= 0.12;
        return Wood(t, x, y);
    });
}

// Glowing blue grid on night blue.
void Grid(Canvas& c) {
    c.Fill([](int x, int y) {
        auto line = [](int v, int spacing) {
            // Distance to the nearest multiple of the spacing: for v = 7 and spacing 8 it is
            // min(7, 1) = 1. Pixel 63 thus counts as next to the line at 0, and the glow continues
            // across the picture's edge.
            int d = std::min(v % spacing, spacing - v % spacing);
            return d;
        };
        int fine = std::min(line(x, 8), line(y, 8));
        int coarse = std::min(line(x, 32), line(y, 32));
        double t = 0.08;
        if (fine == 0)
            t = 0.5;
        else if (fine == 1)
            t = 0.16;
        // Tested after the fine lines because every coarse line is a fine one as well and has to
        // override it. The max below keeps a fine line at 0.5 where it crosses the dimmer glow of
        // a coarse one.
        if (coarse == 0)
            t = 0.85;
        else if (coarse == 1)
            t = std::max(t, 0.4);
        return Sky(t, x, y);
    });
}

// Sixteen horizontal stripes round the colour wheel.
void RainbowStripes(Canvas& c) {
    c.Fill([](int, int y) {
        int hue = y >> 2;
        // The last row of each 4-pixel stripe takes the same hue from the deep band, which reads
        // as a shadow line.
        return (y & 3) == 3 ? Flat(0, hue) : Flat(1, hue);
    });
}

// Diagonal warning stripes.
void HazardStripes(Canvas& c) {
    c.Fill([](int x, int y) {
        int s = ((x + y) >> 3) & 1;
        double wear = Fbm(U(x), U(y), 4, 3, 5u);
        if (s) return Flat(3, 2);
        // Wear affects the black stripes alone, as the coloured ones have returned already. Both
        // stripe directions repeat every 16 pixels, so the pattern tiles.
        return wear > 0.35 ? Grey(0.5, x, y) : pal::kGrey;
    });
}

void VerticalGradient(Canvas& c) {
    c.Fill([](int x, int y) { return Blue(1.0 - U(y), x, y); });
}

void RadialGradient(Canvas& c) {
    c.Fill([](int x, int y) {
        double dx = U(x) - 0.5, dy = U(y) - 0.5;
        // 0.7071 is half the diagonal of the unit square, so the level falls to nearly 0 right in
        // the corners.
        double r = std::sqrt(dx * dx + dy * dy) / 0.7071;
        return Red(1.0 - r, x, y);
    });
}

// Concentric golden rings, slightly wavy.
void Rings(Canvas& c) {
    c.Fill([](int x, int y) {
        double dx = U(x) - 0.5, dy = U(y) - 0.5;
        double r = std::sqrt(dx * dx + dy * dy) + 0.015 * Fbm(U(x), U(y), 4, 2, 9u);
        // The cosine completes eight rings per unit of radius, that is four from the centre to the
        // middle of an edge. Squaring s below narrows the bright crests and widens the dark gaps.
        double s = 0.5 + 0.5 * det::Cos(r * kTau * 8);
        return Red(0.5 + 0.45 * s * s, x, y);
    });
}

// Sum of sines round the colour wheel.
void Plasma(Canvas& c) {
    c.Fill([](int x, int y) {
        double u = U(x) * kTau, v = U(y) * kTau;
        double dx = U(x) - 0.3, dy = U(y) - 0.6;
        double p = det::Sin(u * 2) + det::Sin(v * 3 + u) + det::Sin((u + v) * 1.5) +
                   det::Sin(std::sqrt(dx * dx + dy * dy) * 18);
        // Four sines lie within -4..4, mapped here to 0..32, two full turns of the wheel. The
        // dither can push the hue to -1, which Flat wraps.
        double h = (p + 4) / 8 * 32;
        int hue = static_cast<int>(std::floor(h + Bayer(x, y) - 0.5));
        int band = det::Sin(u - v) > 0 ? 1 : 4;
        return Flat(band, hue);
    });
}

void GreyClouds(Canvas& c) {
    c.Fill([](int x, int y) { return Grey(0.5 + 0.55 * Fbm(U(x), U(y), 4, 5, 11u), x, y); });
}

// White marble with dark wandering veins.
void Marble(Canvas& c) {
    c.Fill([](int x, int y) {
        double turb = Turbulence(U(x), U(y), 3, 5, 23u);
        // Turbulence shifts the phase of a plain diagonal sine, so its straight zero lines wander.
        // Veins lie where the sine crosses zero.
        double s = std::fabs(det::Sin((U(x) * 2 + U(y) * 1.2) * kTau * 0.5 + turb * 7));
        // The fourth power makes veins thin: s = 0 gives 1, s = 0.1 gives 0.66 and s = 0.5 only
        // 0.06. At the centre of a vein the level drops by 0.38.
        double vein = Pow(1 - s, 4);
        double t = 0.92 - 0.06 * Fbm(U(x), U(y), 6, 3, 24u) - 0.38 * vein;
        return Sky(t, x, y);
    });
}

// Growth rings of a plank cut along the trunk.
double WoodGrainLevel(double u, double v, uint32_t seed, double rings) {
    // u runs across the rings and v along the trunk. Callers pass the row as u and the column as
    // v, so the grain lies horizontally.
    double n = Fbm(u, v, 2, 4, seed);
    double d = u * rings + 1.1 * n + 0.25 * det::Sin(v * kTau);
    double ring = Frac(d);
    // The fraction 0.4 gives 0.5, 0.8 gives 1 and 0.9 is back at 0.5: a rise over four fifths of
    // the ring and a fall over the last fifth.
    ring = ring < 0.8 ? ring / 0.8 : (1 - ring) / 0.2; // slow growth, sharp dark edge
    double streak = 0.5 + 0.5 * Fbm(u * 2, v * 0.125, 8, 3, seed + 5u);
    return 0.34 + 0.3 * ring + 0.16 * streak;
}

void WoodGrain(Canvas& c) {
    c.Fill([](int x, int y) { return Wood(WoodGrainLevel(U(y), U(x), 31u, 7), x, y); });
}

// Four horizontal planks, each with its own grain and tone, butt joints and nails.
void Planks(Canvas& c) {
    // The draws happen in a fixed sequence, joint then tone for each plank, so an extra or
    // reordered draw changes all planks after it.
    det::Rng rng(41u);
    int joint[4], tone[4];
    for (int i = 0; i < 4; ++i) {
        // Keeps the joint in columns 8 to 55, so the nails 4 pixels to either side stay on the
        // canvas.
        joint[i] = 8 + rng.Below(48);
        tone[i] = rng.Below(100);
    }
    c.Fill([&](int x, int y) {
        int p = y >> 4, ly = y & 15;
        bool piece = x >= joint[p];
        // The offsets by plank and by piece, along with the seed, move the sampling point, so the
        // grain breaks at each joint as it does between separate boards.
        double t = WoodGrainLevel(U(y) * 1.5 + p * 0.3 + (piece ? 0.5 : 0), U(x), 43u + p, 4) -
                   0.12 + tone[p] * 0.0016 + (piece ? 0.05 : 0);
        if (ly == 0) t += 0.08;
        // Assigned rather than subtracted, after the highlight, so gaps are equally dark whatever
        // the tone of the plank.
        if (ly == 15 || x == joint[p]) t = 0.05;
        if (ly == 14 || x == joint[p] + 1) t -= 0.1;
        int nx = piece ? joint[p] + 4 : joint[p] - 4;
        if ((ly == 3 || ly == 11) && (x == nx)) return pal::kGrey + 3;
        return Wood(t, x, y);
    });
}

// Rounded cobblestones in grey mortar.
void Cobbles(Canvas& c) {
    c.Fill([](int x, int y) {
        Cellular w = Worley(U(x), U(y), 6, 51u);
        // Near 0 on the border between two stones and growing inwards. Below 0.08 it is mortar,
        // and up to 0.16 the stone is darkened so that it seems to curve down into the joint.
        double edge = w.f2 - w.f1;
        double tone = det::HashUnit(w.cellX, w.cellY, 52u);
        double bulge = 1 - std::clamp(w.f1 / 0.8, 0.0, 1.0);
        double t = 0.3 + 0.3 * tone + 0.25 * bulge + 0.1 * Fbm(U(x), U(y), 8, 3, 53u);
        // light from the top-left: the side of the stone towards it is brighter
        double lx = (w.px / 6 - U(x)), ly = (w.py / 6 - U(y));
        // Positive where the pixel lies above or left of the stone's point. The divisor 6 above
        // must equal the cell count passed to Worley, since px and py are in cell units: a third
        // of a cell to the left is 0.056 and adds 0.067.
        t += 1.2 * (lx + ly);
        if (edge < 0.08)
            t = 0.02;
        else if (edge < 0.16)
            t *= 0.6;
        return Grey(t, x, y);
    });
}

// Blue-and-white glazed tiles with a diamond motif.
void Tiles(Canvas& c) {
    c.Fill([](int x, int y) {
        int lx = x & 15, ly = y & 15;
        if (lx == 15 || ly == 15) return Grey(0.45, x, y);
        int dx = std::abs(2 * lx - 14), dy = std::abs(2 * ly - 14); // 0 at the tile centre
        // Both distances are even, so the outline test below matches the single value 12 and draws
        // a thin white line around the blue diamond.
        int diamond = dx + dy;
        double glaze = 0.9 + 0.06 * (lx + ly < 6 ? 1 : 0) - 0.04 * Fbm(U(x), U(y), 8, 2, 61u);
        if (diamond < 12) return Blue(0.62 - diamond * 0.02, x, y);
        if (diamond >= 12 && diamond < 14) return Sky(0.97, x, y);
        // Distances above 11 occur for offsets 0, 1, 13 and 14, which gives a 2 x 2 dot in each
        // corner of the tile.
        if (dx > 11 && dy > 11) return Blue(0.4, x, y); // corner dots
        return Sky(glaze, x, y);
    });
}

// Truchet tiles of quarter-circle arcs: endless winding tubes.
void Truchet(Canvas& c) {
    c.Fill([](int x, int y) {
        int cx = x >> 3, cy = y >> 3;
        double lx = (x & 7) + 0.5, ly = (y & 7) + 0.5;
        // Mirroring the column moves the arcs to the other pair of opposite corners. Arcs of
        // radius 4 meet each side of the 8-pixel tile at its middle either way, so tubes join
        // whatever the hash chooses, also across the picture's edges.
        if (det::Hash(cx, cy, 71u) & 1) lx = 8 - lx;
        double d1 = std::fabs(std::sqrt(lx * lx + ly * ly) - 4);
        double d2 = std::fabs(std::sqrt((8 - lx) * (8 - lx) + (8 - ly) * (8 - ly)) - 4);
        double d = std::min(d1, d2);
        if (d < 1.7) return Green(0.85 - 0.35 * d / 1.7, x, y);
        return Sky(0.1, x, y);
    });
}

// A hedge maze: 15 x 15 cells on a grid of 2-pixel units, carved by a depth-first walk.
void Maze(Canvas& c) {
    constexpr int kCells = 15, kUnits = 2 * kCells + 1;
    // Cell (cx, cy) is unit (2 cx + 1, 2 cy + 1), and the units between hold the walls. The 31
    // units of 2 pixels take 62 pixels, and a 1-pixel border on each side makes 64.
    bool open[kUnits][kUnits] = {};
    bool seen[kCells][kCells] = {};
    det::Rng rng(81u);
    std::vector<std::pair<int, int>> stack{{0, 0}};
    seen[0][0] = true;
    open[1][1] = true;
    while (!stack.empty()) {
        // Copies the cell out of the stack, so the push_back further down may reallocate without
        // harming cx and cy.
        auto [cx, cy] = stack.back();
        static const int kDir[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        int choices[4], n = 0;
        for (int d = 0; d < 4; ++d) {
            int nx = cx + kDir[d][0], ny = cy + kDir[d][1];
            if (nx >= 0 && nx < kCells && ny >= 0 && ny < kCells && !seen[ny][nx]) choices[n++] = d;
        }
        // A dead end: step back to the previous cell and try its other neighbours. Every cell is
        // entered once, so the passages form a tree with exactly one route between any two cells.
        if (n == 0) {
            stack.pop_back();
            continue;
        }
        int d = choices[rng.Below(n)];
        int nx = cx + kDir[d][0], ny = cy + kDir[d][1];
        // Opens the wall unit between the two cells, then the new cell. Going right from (0, 0)
        // opens units 2 and 3 of row 1.
        open[2 * cy + 1 + kDir[d][1]][2 * cx + 1 + kDir[d][0]] = true;
        open[2 * ny + 1][2 * nx + 1] = true;
        seen[ny][nx] = true;
        stack.push_back({nx, ny});
    }
    open[1][0] = open[kUnits - 2][kUnits - 1] = true; // way in, way out
    c.Fill([&](int x, int y) {
        int ux = (x - 1) >> 1, uy = (y - 1) >> 1;
        // The border tests must stay in front of the array access: x = 0 gives ux = -1 and x = 63
        // gives ux = 31, both outside the 31 units. The two lines below then reopen the border at
        // the way in and out.
        bool wall = x == 0 || y == 0 || x == 63 || y == 63 || !open[uy][ux];
        if (x == 0 && uy == 1) wall = false;
        if (x == 63 && uy == kUnits - 2) wall = false;
        double n = Fbm(U(x), U(y), 16, 2, 82u);
        if (wall) {
            // lit from the top-left: the top row of a wall is brighter
            bool topOpen =
                y > 0 && ((y - 1) & 1) == 0 && uy > 0 && ux >= 0 && ux < kUnits && open[uy - 1][ux];
            return Green(0.42 + 0.2 * n + (topOpen ? 0.15 : 0), x, y);
        }
        return Wood(0.62 + 0.1 * n, x, y);
    });
}

// Castle wall: large grey blocks of uneven width, bevelled.
void StoneBlocks(Canvas& c) {
    // Each row adds up to 64, so the blocks close exactly round the picture. New widths have to
    // keep that sum.
    static const int kWidths[4][3] = {{24, 20, 20}, {14, 28, 22}, {20, 22, 22}, {30, 16, 18}};
    c.Fill([](int x, int y) {
        int row = y >> 4, ly = y & 15;
        int start = 0, block = 0;
        // Shifts the rows by 0, 11, 6 and 1 pixels, so vertical joints rarely line up. The column
        // wraps with & 63, which lets a block run off the right edge and continue on the left.
        int shift = (row * 11) & 15;
        int sx = (x + shift) & 63;
        while (block < 2 && sx >= start + kWidths[row][block]) start += kWidths[row][block++];
        // In row 0, sx = 30 passes the first block of 24, so start = 24, block = 1 and lx = 6.
        int lx = sx - start, w = kWidths[row][block];
        double tone = det::HashUnit(row, block, 91u);
        double t = 0.42 + 0.2 * tone + 0.15 * Fbm(U(x), U(y), 8, 4, 92u);
        if (ly == 0 || lx == 0) t += 0.15;
        if (ly == 14 || lx == w - 2) t -= 0.15;
        if (ly == 15 || lx == w - 1) t = 0.08;
        return Grey(t, x, y);
    });
}

void PolkaDots(Canvas& c) {
    c.Fill([](int x, int y) {
        int cy = y >> 4;
        int sx = x + ((cy & 1) ? 8 : 0);
        // The mask turns the column past the right edge back into 0, so a dot cut by the edge in a
        // shifted row keeps one hue on both sides.
        int cx = (sx >> 4) & 3;
        double lx = (sx & 15) + 0.5 - 8, ly = (y & 15) + 0.5 - 8;
        double r = std::sqrt(lx * lx + ly * ly);
        int hue = (cx * 5 + cy * 3) & 15;
        if (r < 5.5) {
            double hx = lx + 2, hy = ly + 2; // a glint towards the top-left
            return hx * hx + hy * hy < 2.5 ? Flat(2, hue) : Flat(1, hue);
        }
        if (r < 6.5 && lx + ly > 2) return Sky(0.78, x, y); // soft shadow
        return Sky(0.9, x, y);
    });
}

// The default texture: red bricks in running bond with grey mortar.
void RedBricks(Canvas& c) {
    constexpr int kW = 16, kH = 8;
    c.Fill([](int x, int y) {
        int row = y / kH, ly = y % kH;
        int sx = x + ((row & 1) ? kW / 2 : 0);
        // The remainder gives both halves of a brick cut by the picture's edge the same column,
        // and with it the same tone and burn pattern.
        int col = (sx / kW) % (kSize / kW), lx = sx % kW;
        double noise = Fbm(U(x), U(y), 8, 4, 201u);
        if (lx == kW - 1 || ly == kH - 1) {
            // mortar, darker in the shadow under each brick
            double t = 0.62 + 0.15 * noise - (ly == kH - 1 && lx != kW - 1 ? 0.1 : 0);
            return Grey(t, x, y);
        }
        double tone = det::HashUnit(col, row, 202u);
        double t = 0.3 + 0.14 * tone + 0.09 * noise;
        // burnt patches and pits
        double burn = Fbm(U(x) + col * 0.13, U(y) + row * 0.29, 4, 3, 203u);
        // The burn noise is sampled at an offset that depends on the brick, so a burnt patch stops
        // at the mortar instead of spreading over neighbours.
        if (burn > 0.28) t -= 0.08;
        if (det::HashUnit(x, y, 204u) > 0.96) t -= 0.1;
        // bevel: light from the top-left
        if (ly == 0) t += 0.1;
        if (lx == 0) t += 0.06;
        if (ly == kH - 2) t -= 0.08;
        if (lx == kW - 2) t -= 0.05;
        return Red(t, x, y);
    });
}

// Parquet: squares of four strips, turned alternately.
void Parquet(Canvas& c) {
    c.Fill([](int x, int y) {
        int bx = x >> 4, by = y >> 4;
        bool across = (bx + by) & 1;
        int lx = x & 15, ly = y & 15;
        int strip = across ? ly >> 2 : lx >> 2;
        int along = across ? lx : ly, side = across ? (ly & 3) : (lx & 3);
        // bx * 4 + strip numbers the strips across the whole row, so each of the four strips in a
        // square gets its own tone. The tone also shifts the grain below.
        double tone = det::HashUnit(bx * 4 + strip, by, 211u);
        double grain =
            Fbm((across ? U(y) : U(x)) * 4 + tone, (across ? U(x) : U(y)) * 0.5, 4, 3, 212u);
        double t = 0.45 + 0.2 * tone + 0.15 * grain;
        if (side == 0) t += 0.06;
        if (side == 3 || along == 15) t -= 0.15;
        return Wood(t, x, y);
    });
}

// Glowing cracks in a dark crust.
void Lava(Canvas& c) {
    c.Fill([](int x, int y) {
        double crack =
            std::fabs(Perlin(U(x) * 4 + 0.3 * Fbm(U(x), U(y), 4, 3, 221u), U(y) * 4, 4, 222u));
        // Cracks follow the zero lines of the noise. The glow is gone where its absolute value
        // reaches 0.2; at 0.1 it is 0.5 squared, a quarter of full strength.
        double glow = Pow(std::clamp(1 - crack * 5, 0.0, 1.0), 2);
        double crust = 0.1 + 0.12 * (0.5 + 0.5 * Fbm(U(x), U(y), 8, 3, 223u));
        return Red(crust + 0.85 * glow, x, y);
    });
}

// Light rippling on a pool floor.
void Water(Canvas& c) {
    c.Fill([](int x, int y) {
        double a = std::fabs(Perlin(U(x) * 4, U(y) * 4, 4, 231u));
        double b = std::fabs(Perlin(U(x) * 4 + 0.5, U(y) * 4 + 0.25, 4, 232u));
        // The smaller of two folded noises keeps the bright lines of both, so they cross in a net.
        // The cube leaves thin lines with soft sides.
        double caustic = Pow(std::clamp(1 - std::min(a, b) * 6, 0.0, 1.0), 3);
        double deep = 0.4 + 0.1 * Fbm(U(x), U(y), 2, 3, 233u);
        return Blue(deep + 0.45 * caustic, x, y);
    });
}

void Grass(Canvas& c) {
    c.Fill([](int x, int y) {
        // The second noise is stretched 16 to 1 along y, giving upright blades; the first breaks
        // them up.
        double blades =
            Fbm(U(x), U(y), 16, 2, 241u) * 0.6 + Fbm(U(x) * 4, U(y) * 0.25, 8, 2, 242u) * 0.4;
        double patches = Fbm(U(x), U(y), 2, 3, 243u);
        return Green(0.36 + 0.35 * blades + 0.15 * patches, x, y);
    });
}

void Camouflage(Canvas& c) {
    c.Fill([](int x, int y) {
        double n = Fbm(U(x), U(y), 3, 4, 251u, 0.45);
        double m = Fbm(U(x), U(y), 4, 3, 252u, 0.45);
        if (n < -0.12) return Green(0.2, x, y);
        // The middle range of n is split by the sign of a second noise, which puts brown and green
        // patches next to each other where one noise alone would give nested contours.
        if (n < 0.05) return m < 0 ? Wood(0.38, x, y) : Green(0.38, x, y);
        if (n < 0.2) return Green(0.28, x, y);
        return Wood(0.18, x, y);
    });
}

// Granite: small crystals of grey, black, white and a little pink.
void Granite(Canvas& c) {
    c.Fill([](int x, int y) {
        Cellular w = Worley(U(x), U(y), 24, 261u, 0.9);
        double kind = det::HashUnit(w.cellX, w.cellY, 262u);
        // Darkens a crystal towards its rim, by up to 0.08 at 0.6 cells from its point, so grains
        // of the same kind can still be told apart.
        double shade = 0.06 * Fbm(U(x), U(y), 16, 2, 263u) - 0.08 * Smoothstep(0.2, 0.6, w.f1);
        if (kind < 0.5) return Grey(0.55 + 0.1 * (kind - 0.25) + shade, x, y);
        if (kind < 0.72) return Grey(0.2 + shade, x, y);
        if (kind < 0.9) return Grey(0.85 + shade, x, y);
        return Wood(0.72 + shade, x, y); // feldspar
    });
}

// Wicker: strips going over and under each other.
void BasketWeave(Canvas& c) {
    c.Fill([](int x, int y) {
        int cx = x >> 3, cy = y >> 3;
        double lx = (x & 7) + 0.5, ly = (y & 7) + 0.5;
        bool horizontal = (cx + cy) & 1;
        double across = horizontal ? ly : lx; // 0..8 across the strip
        double along = horizontal ? lx : ly;
        // Highest along the middle of the strip and falling to 0 at its sides, like a round cane.
        // The dip below lowers both ends, where the strip goes under its neighbour; the cube keeps
        // the middle part flat.
        double round = 1 - Pow((across - 4) / 4, 2);
        double dip = 1 - 0.5 * Pow(std::fabs(along - 4) / 4, 3);
        double t = 0.2 + 0.55 * round * dip + 0.08 * Fbm(U(x), U(y), 16, 2, 271u);
        if (across < 1 || across > 7) t *= 0.5;
        return Wood(t, x, y);
    });
}

// Overlapping fish scales.
void FishScales(Canvas& c) {
    c.Fill([](int x, int y) {
        double best = 1e9, bestCy = -1e9;
        int bestRow = 0;
        // Rows and columns run past the canvas so that scales centred outside still cover the
        // border. No pixel is more than 8 from a centre, and scales reach 9.5, so best is always
        // set. Within one row the left scale, tested first, wins.
        for (int row = -1; row <= 9; ++row) {
            double cy = row * 8.0;
            double off = (row & 1) ? 8 : 0;
            for (int col = -1; col <= 4; ++col) {
                double cx = col * 16.0 + off;
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                double d = std::sqrt(dx * dx + dy * dy);
                // a lower scale covers the ones above it
                if (d < 9.5 && cy > bestCy) {
                    bestCy = cy;
                    best = d;
                    bestRow = row;
                }
            }
        }
        double t = 0.25 + 0.55 * (best / 9.5);
        if (best > 8.5) t = 0.15;
        return bestRow & 1 ? Green(t, x, y) : Blue(t * 0.9 + 0.05, x, y);
    });
}

void Spiral(Canvas& c) {
    c.Fill([](int x, int y) {
        double dx = U(x) - 0.5, dy = U(y) - 0.5;
        double a = det::Atan2(dy, dx) / kTau, r = std::sqrt(dx * dx + dy * dy);
        // Three whole turns of phase per turn of angle give three arms and hide the jump of the
        // angle from half a turn to minus half a turn. The radius term winds the arms.
        double s = 0.5 + 0.5 * det::Sin((a * 3 + r * 7) * kTau);
        return Red(0.2 + 0.7 * s, x, y);
    });
}

void Sunburst(Canvas& c) {
    c.Fill([](int x, int y) {
        double dx = U(x) - 0.5, dy = U(y) - 0.5;
        double a = det::Atan2(dy, dx) / kTau, r = std::sqrt(dx * dx + dy * dy);
        if (r < 0.1) return Red(0.97, x, y);
        // Sixteen rays, each bright for half of its 1/16 turn. Frac also handles the negative
        // angles of the upper half.
        bool ray = Frac(a * 16) < 0.5;
        double t = (ray ? 0.88 : 0.62) - 0.35 * r;
        return Red(t, x, y);
    });
}

void Moire(Canvas& c) {
    c.Fill([](int x, int y) {
        double d1 = Dist(x - 20.0, y - 24.0), d2 = Dist(x - 44.0, y - 40.0);
        // Multiplying two sets of circular waves, measured in pixels from two centres, makes the
        // interference pattern.
        double s = det::Sin(d1 * 1.3) * det::Sin(d2 * 1.3);
        return Grey(0.5 + 0.45 * s, x, y);
    });
}

// A printed circuit board: traces on a 4-pixel grid, gold pads, two chips.
void Circuit(Canvas& c) {
    constexpr int kNodes = 16;
    bool trace[kSize][kSize] = {};
    bool pad[kSize][kSize] = {};
    det::Rng rng(321u);
    auto mark = [&](int px, int py) {
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) trace[(py + dy) & 63][(px + dx) & 63] = true;
    };
    for (int w = 0; w < 14; ++w) {
        int nx = rng.Below(kNodes), ny = rng.Below(kNodes);
        int dir = rng.Below(4);
        int len = 4 + rng.Below(8);
        for (int s = 0; s < len; ++s) {
            static const int kDir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            if (s == 0 || s == len - 1) {
                // Covers the whole 4 x 4 pixel block of the node. Writes wrap with & 63, so traces
                // leaving one side come back on the other.
                for (int dy = -1; dy < 3; ++dy)
                    for (int dx = -1; dx < 3; ++dx)
                        pad[(ny * 4 + 1 + dy) & 63][(nx * 4 + 1 + dx) & 63] = true;
            }
            // The last node gets its pad but no further segment, so len nodes are joined by len -
            // 1 segments.
            if (s == len - 1) break;
            for (int k = 0; k < 4; ++k)
                mark(nx * 4 + 1 + kDir[dir][0] * k, ny * 4 + 1 + kDir[dir][1] * k);
            nx = Wrap(nx + kDir[dir][0], kNodes);
            ny = Wrap(ny + kDir[dir][1], kNodes);
            // Adding 1 or 3 turns a quarter either way, so a trace never doubles back on itself.
            if (rng.Below(3) == 0) dir = (dir + (rng.Below(2) ? 1 : 3)) & 3;
        }
    }
    c.Fill([&](int x, int y) {
        // chips
        for (auto [cx, cy, w, h] :
             {std::array<int, 4>{6, 8, 16, 10}, std::array<int, 4>{38, 38, 12, 18}}) {
            if (x >= cx && x < cx + w && y >= cy && y < cy + h)
                return Grey(0.12 + (y == cy ? 0.15 : 0), x, y);
            bool pins = (x >= cx && x < cx + w && (y == cy - 1 || y == cy + h) && (x & 1)) ||
                        (y >= cy && y < cy + h && (x == cx - 1 || x == cx + w) && (y & 1));
            if (pins) return Grey(0.8, x, y);
        }
        // The order of the tests is the order of the layers: chips and pins cover pads, pads cover
        // traces, and the bare board comes last.
        if (pad[y][x]) return Red(0.86, x, y);
        if (trace[y][x]) return Green(0.55, x, y);
        return Green(0.14 + 0.05 * Fbm(U(x), U(y), 16, 2, 322u), x, y);
    });
}

// Twill-woven tartan.
void Tartan(Canvas& c) {
    // stripe colours across one half of the sett (it repeats twice)
    auto thread = [](int v, int x, int y) {
        // v alone picks the stripe; x and y are passed for the dither.
        int p = v & 31;
        if (p < 8) return Red(0.32, x, y);
        if (p < 9) return Red(0.9, x, y);
        if (p < 15) return Green(0.2, x, y);
        if (p < 16) return 0;
        if (p < 22) return Blue(0.26, x, y);
        if (p < 23) return 0;
        if (p < 29) return Green(0.2, x, y);
        if (p < 30) return pal::kGrey + 13;
        return Red(0.32, x, y);
    };
    // Vertical threads show on two of every four diagonals and horizontal ones on the other two.
    // Where both have the same colour the patch is solid, elsewhere the two mix.
    c.Fill([&](int x, int y) { return ((x + y) & 3) < 2 ? thread(x, x, y) : thread(y, x, y); });
}

// The default background: soft night-blue clouds, calm enough for the object to stand out.
void CloudBackground(Canvas& c) {
    c.Fill([](int x, int y) {
        double n = Fbm(U(x), U(y), 3, 5, 341u);
        double cloud = Smoothstep(-0.15, 0.5, n);
        double sky = 0.2 + 0.08 * (1 - U(y)); // a touch lighter towards the top
        // Stays between 0.2 and 0.5 of the sky ramp, as the base is at most 0.28 and the cloud
        // adds at most 0.22.
        return Sky(sky + 0.22 * cloud, x, y);
    });
}

void Starfield(Canvas& c) {
    c.Fill([](int x, int y) {
        double haze = std::max(0.0, Fbm(U(x), U(y), 3, 4, 351u));
        return Sky(0.02 + 0.2 * haze * haze, x, y);
    });
    det::Rng rng(352u);
    for (int i = 0; i < 80; ++i) {
        int x = rng.Below(kSize), y = rng.Below(kSize);
        double b = rng.Unit();
        // Position 0, 0 fixes the dither threshold, so a star's colour depends on its brightness
        // and not on where it falls.
        c.Set(x, y, Sky(0.5 + 0.5 * b, 0, 0));
        if (b > 0.92) {
            c.Set(x - 1, y, Sky(0.6, 0, 0));
            c.Set(x + 1, y, Sky(0.6, 0, 0));
            c.Set(x, y - 1, Sky(0.6, 0, 0));
            c.Set(x, y + 1, Sky(0.6, 0, 0));
        }
    }
}

void SandDunes(Canvas& c) {
    c.Fill([](int x, int y) {
        double n = Fbm(U(x), U(y), 2, 4, 361u);
        // The whole factors 9 and 1 let the slanted ripples meet at opposite edges; the noise
        // bends them without breaking that.
        double ripple = det::Sin((U(y) * 9 + U(x) * 1 + n * 1.5) * kTau);
        return Wood(0.68 + 0.1 * ripple + 0.05 * Fbm(U(x), U(y), 16, 2, 362u), x, y);
    });
}

// Brushed steel eaten by rust.
void Rust(Canvas& c) {
    c.Fill([](int x, int y) {
        double brushed = Fbm(U(x) * 0.25, U(y) * 8, 4, 2, 371u);
        double rust = Fbm(U(x), U(y), 4, 5, 372u);
        if (rust > 0.12) {
            double tone = Fbm(U(x), U(y), 16, 2, 373u);
            return tone > 0 ? Wood(0.3 + 0.3 * tone + 0.2 * (rust - 0.12), x, y)
                            : Red(0.22 + 0.15 * (rust - 0.12), x, y);
        }
        // A darker fringe on the steel just outside each rust patch, where the noise is between
        // 0.06 and 0.12.
        double edge = rust > 0.06 ? -0.2 : 0;
        return Grey(0.6 + 0.12 * brushed + edge, x, y);
    });
}

// Steel tread plate with raised diamonds, lit from the top-left.
void DiamondPlate(Canvas& c) {
    c.Fill([](int x, int y) {
        bool flip = ((x >> 3) + (y >> 3)) & 1;
        // height of an elongated bump lying along one diagonal of its 8 x 8 cell
        auto height = [flip](double lx, double ly) {
            // a runs along the bump and b across it. The divisors 30 and 3 make it much longer
            // than wide, and flip swaps the two diagonals from cell to cell.
            double a = flip ? lx + ly : lx - ly, b = flip ? lx - ly : lx + ly;
            return std::max(0.0, 1 - a * a / 30 - b * b / 3);
        };
        double lx = (x & 7) + 0.5 - 4, ly = (y & 7) + 0.5 - 4;
        double h = height(lx, ly);
        double t = 0.45 + 0.05 * Fbm(U(x), U(y), 8, 2, 381u);
        if (h > 0) {
            // slope towards the top-left catches the light
            double gx = height(lx + 0.5, ly) - height(lx - 0.5, ly);
            double gy = height(lx, ly + 0.5) - height(lx, ly - 0.5);
            // The differences are positive where the surface rises towards the bottom right, which
            // is the side facing the light; the opposite side gets darker.
            t += 0.08 + 0.6 * (gx + gy);
        }
        return Grey(t, x, y);
    });
}

// Hexagonal tiles in soft colours.
void HexTiles(Canvas& c) {
    // centres of a pointy-top hexagon lattice that tiles the 64 x 64 square: 4 per row, 8 rows
    c.Fill([](int x, int y) {
        double px = x + 0.5, py = y + 0.5;
        double best = 1e9, second = 1e9;
        int id = 0;
        for (int row = -1; row <= 8; ++row) {
            for (int col = -1; col <= 4; ++col) {
                double cx = col * 16.0 + ((row & 1) ? 8 : 0), cy = row * 8.0;
                // stretch: rows are 8 apart, so scale y to make the cells near-regular
                double dx = px - cx, dy = (py - cy) * 1.6;
                double d = std::sqrt(dx * dx + dy * dy);
                if (d < best) {
                    second = best;
                    best = d;
                    // Wrapped, so a tile cut by the picture's edge has the same id, and therefore
                    // the same hue, on both sides.
                    id = Wrap(row, 8) * 4 + Wrap(col, 4);
                } else if (d < second) {
                    second = d;
                }
            }
        }
        // The two nearest centres are almost equally far away here, which marks the joint. It also
        // separates neighbours that happen to draw the same hue.
        if (second - best < 1.2) return Grey(0.15, x, y);
        int hue = static_cast<int>(det::Hash(id, 0, 391u) % 16);
        return Flat(4, hue);
    });
}

// Eight-fold mirrored noise round the colour wheel.
void Kaleidoscope(Canvas& c) {
    c.Fill([](int x, int y) {
        double dx = U(x) - 0.5, dy = U(y) - 0.5;
        double a = det::Atan2(dy, dx), r = std::sqrt(dx * dx + dy * dy);
        double sector = kTau / 8;
        // The full turn is added first because fmod keeps the sign of its argument. The angle is
        // then folded into 0..22.5 degrees: 60 becomes 15, while 80 becomes 35 and is mirrored to
        // 10.
        a = std::fmod(a + kTau, sector);
        if (a > sector / 2) a = sector - a;
        double fx = r * det::Cos(a), fy = r * det::Sin(a);
        double n = Fbm(fx + 0.5, fy + 0.5, 4, 3, 401u);
        int hue = static_cast<int>(std::floor((n + 1) * 12)) + static_cast<int>(r * 16);
        return Flat(r < 0.25 ? 1 : 3, hue);
    });
}

// A second, calmer background: slow blue plasma.
void CalmPlasma(Canvas& c) {
    c.Fill([](int x, int y) {
        double u = U(x) * kTau, v = U(y) * kTau;
        double p =
            det::Sin(u + det::Sin(v)) + det::Sin(v * 1.5 - u * 0.5) + det::Sin((u + v) * 0.7);
        // Three sines lie within -3..3, so the level stays between 0.12 and 0.48.
        return Sky(0.3 + 0.06 * p, x, y);
    });
}

void GreenMarble(Canvas& c) {
    c.Fill([](int x, int y) {
        double turb = Turbulence(U(x), U(y), 2, 5, 421u);
        double s = std::fabs(det::Sin((U(x) * 2 - U(y) * 1.4) * kTau + turb * 8));
        double vein = Pow(1 - s, 4);
        double cloud = 0.5 + 0.5 * Fbm(U(x), U(y), 3, 4, 422u);
        // Veins are added here, so they are brighter than the stone, the reverse of Marble.
        double t = 0.18 + 0.25 * cloud + 0.55 * vein;
        return Green(t, x, y);
    });
}

// Leopard rosettes on tawny fur.
void Leopard(Canvas& c) {
    c.Fill([](int x, int y) {
        double wob = 0.08 * Fbm(U(x), U(y), 8, 2, 431u);
        Cellular w = Worley(U(x) + wob, U(y) - wob, 5, 432u, 0.7);
        double fur = 0.62 + 0.08 * Fbm(U(x), U(y), 16, 2, 433u);
        // Distance from the spot's point decides the zone: a tan centre up to 0.28 cells, a dark
        // ring up to 0.42, and plain fur beyond. The small noise offset on the coordinates makes
        // the rings uneven.
        if (w.f1 < 0.28) return Wood(fur - 0.15, x, y);
        if (w.f1 < 0.42) return Wood(0.06, x, y);
        return Wood(fur, x, y);
    });
}

void Chevrons(Canvas& c) {
    c.Fill([](int x, int y) {
        double zig = std::fabs(Frac(U(x) * 4) - 0.5) * 2; // 0..1 across each zig
        // zig lifts the count by up to one band, so each zigzag is one stripe of 8 pixels high.
        // Eight bands fill the height and the colours repeat every four, so top and bottom match.
        int band = static_cast<int>(std::floor(U(y) * 8 + zig * 1.0));
        static const int kHue[4] = {0, 2, 8, 11};
        return Flat(band & 1 ? 3 : 1, kHue[Wrap(band, 4)]);
    });
}

// Pencil hatching of a ball lit from the top-left.
void Crosshatch(Canvas& c) {
    c.Fill([](int x, int y) {
        double dx = (U(x) - 0.5) / 0.42, dy = (U(y) - 0.5) / 0.42;
        double dark = 0.15;
        double r2 = dx * dx + dy * dy;
        if (r2 < 1) {
            double nz = std::sqrt(1 - r2);
            // nz is the height of the ball's surface. At the centre lit is 0.7 and dark 0.3, which
            // gets one set of lines; at dx = dy = 0.6 lit is clamped to 0 and all four sets are
            // drawn.
            double lit = std::clamp((-dx - dy) * 0.5 + nz * 0.7, 0.0, 1.0);
            dark = 1 - lit;
        } else {
            // The reversed limits give a shadow that is strongest just below the ball and fades
            // outwards.
            dark = 0.1 + 0.5 * Smoothstep(0.7, 0.1, std::sqrt(dx * dx + (dy - 1) * (dy - 1)) * 0.8);
        }
        bool line = false;
        if (dark > 0.2 && ((x + y) & 3) == 0) line = true;
        if (dark > 0.45 && ((x - y + 64) & 3) == 0) line = true;
        if (dark > 0.7 && (y & 3) == 2) line = true;
        if (dark > 0.88 && (x & 3) == 2) line = true;
        if (r2 < 1.06 && r2 > 0.94) line = true;
        return line ? Grey(0.2, x, y) : Wood(0.94, x, y);
    });
}

// Dry mud split into plates.
void CrackedEarth(Canvas& c) {
    c.Fill([](int x, int y) {
        double wob = 0.04 * Fbm(U(x), U(y), 8, 2, 461u);
        Cellular w = Worley(U(x) + wob, U(y) + wob, 5, 462u);
        double edge = w.f2 - w.f1;
        double t = 0.5 + 0.12 * det::HashUnit(w.cellX, w.cellY, 463u) +
                   0.08 * Fbm(U(x), U(y), 16, 2, 464u);
        if (edge < 0.06) return Wood(0.04, x, y);
        // Darkens the plate gradually towards the crack: nothing at 0.14, 0.09 at 0.1 and 0.18 at
        // 0.06, where the crack itself begins.
        if (edge < 0.14) t -= 0.18 * (0.14 - edge) / 0.08;
        return Wood(t, x, y);
    });
}

// Retro sunset: striped sun over a dark grid.
void Sunset(Canvas& c) {
    c.Fill([](int x, int y) {
        double v = U(y);
        if (v > 0.72) {
            double depth = (v - 0.72) / 0.28; // 0 at the horizon
            // Distance grows from about 1 at the bottom to 20 at the horizon. Lines evenly spaced
            // in z therefore crowd together towards the horizon; the small constant prevents a
            // division by zero.
            double z = 1.0 / (depth + 0.05);
            bool across = Frac(z * 0.5) < 0.12;
            double spread = (U(x) - 0.5) * z;
            bool along = Frac(spread * 0.5 + 0.5) < 0.06 * z;
            return across || along ? Red(0.8, x, y) : Blue(0.12 + 0.1 * depth, x, y);
        }
        double dx = U(x) - 0.5, dy = v - 0.5;
        double r = std::sqrt(dx * dx + dy * dy);
        // The gaps in the sun widen downwards: they take 0.3 of each stripe at v = 0.6 and 0.6 at
        // v = 0.7. The radius 0.22 puts the lower rim of the sun on the horizon at 0.72.
        bool cut = v > 0.5 && Frac(v * 24) < (v - 0.5) * 3;
        if (r < 0.22 && !cut) return Red(0.97 - 0.5 * (v - 0.28), x, y);
        return Red(0.08 + 0.55 * v, x, y);
    });
}

// A row's position, counted from 0, is the bitmap's number, so new rows belong at the end;
// inserting one renumbers everything after it.
struct Maker {
    const char* name;
    void (*make)(Canvas&);
};

// Order is the file's bitmap numbering: 20 is the default texture, 34 the default background.
constexpr Maker kMakers[] = {
    {"test card", TestCard},
    {"checkers", Checkers},
    {"wood chessboard", WoodChess},
    {"grid", Grid},
    {"rainbow stripes", RainbowStripes},
    {"hazard stripes", HazardStripes},
    {"vertical gradient", VerticalGradient},
    {"radial gradient", RadialGradient},
    {"rings", Rings},
    {"plasma", Plasma},
    {"grey clouds", GreyClouds},
    {"marble", Marble},
    {"wood grain", WoodGrain},
    {"planks", Planks},
    {"cobbles", Cobbles},
    {"tiles", Tiles},
    {"truchet", Truchet},
    {"maze", Maze},
    {"stone blocks", StoneBlocks},
    {"polka dots", PolkaDots},
    {"red bricks", RedBricks},
    {"parquet", Parquet},
    {"lava", Lava},
    {"water", Water},
    {"grass", Grass},
    {"camouflage", Camouflage},
    {"granite", Granite},
    {"basket weave", BasketWeave},
    {"fish scales", FishScales},
    {"spiral", Spiral},
    {"sunburst", Sunburst},
    {"moire", Moire},
    {"circuit", Circuit},
    {"tartan", Tartan},
    {"cloud background", CloudBackground},
    {"starfield", Starfield},
    {"sand dunes", SandDunes},
    {"rust", Rust},
    {"diamond plate", DiamondPlate},
    {"hex tiles", HexTiles},
    {"kaleidoscope", Kaleidoscope},
    {"calm plasma", CalmPlasma},
    {"green marble", GreenMarble},
    {"leopard", Leopard},
    {"chevrons", Chevrons},
    {"crosshatch", Crosshatch},
    {"cracked earth", CrackedEarth},
    {"sunset", Sunset},
};

} // namespace

Palette MakePalette() {
    Palette p{};
    SetEntry(p, 0, {0, 0, 0});
    // The keys of each ramp have to brighten steadily enough that neighbouring entries still
    // differ after rounding, or CheckPalette rejects the ramp.
    Ramp(p, pal::kGrey, pal::kGreyCount, {{0, {4, 4, 4}}, {1, {60, 60, 60}}});
    // Shading ramps: dark, the base colour in the middle (entry 32, 64 or 96), then a
    // highlight running towards white, as a lit surface would.
    Ramp(p, pal::kRed, pal::kRampCount,
         {{0, {3, 0, 0}},
          {0.25, {22, 4, 2}},
          {0.52, {46, 13, 5}},
          {0.78, {60, 32, 12}},
          {1, {63, 58, 42}}});
    Ramp(p, pal::kGreen, pal::kRampCount,
         {{0, {0, 3, 1}},
          {0.25, {3, 18, 5}},
          {0.52, {10, 40, 12}},
          {0.78, {26, 55, 22}},
          {1, {52, 63, 46}}});
    Ramp(p, pal::kBlue, pal::kRampCount,
         {{0, {0, 1, 4}},
          {0.25, {3, 7, 24}},
          {0.52, {10, 20, 50}},
          {0.78, {24, 38, 61}},
          {1, {48, 56, 63}}});
    for (int band = 0; band < 5; ++band) {
        const FlatBand& b = kFlatBands[band];
        // Writes through HuePosition, the same mapping Flat reads through, so painters can name a
        // hue by its place on the wheel.
        for (int hue = 0; hue < pal::kHues; ++hue)
            SetEntry(
                p, pal::kFlat + band * pal::kHues + HuePosition(hue),
                Hsv(b.hueOffset + static_cast<double>(hue) / pal::kHues, b.saturation, b.value));
    }
    Ramp(p, pal::kWood, pal::kWoodCount,
         {{0, {5, 2, 1}}, {0.35, {24, 12, 5}}, {0.7, {46, 30, 16}}, {1, {62, 54, 40}}});
    Ramp(p, pal::kSky, pal::kSkyCount,
         {{0, {1, 2, 6}}, {0.3, {8, 13, 26}}, {0.65, {28, 36, 50}}, {1, {62, 63, 63}}});
    return p;
}

// Returns an empty string when the palette passes, otherwise a message for the first rule that
// fails.
std::string CheckPalette(const Palette& p) {
    if (p[0] || p[1] || p[2]) return "palette: entry 0 is not black";
    for (uint8_t level : p)
        if (level > 63) return "palette: level above 63";
    struct Range {
        const char* name;
        int first, count;
    };
    const Range ramps[] = {
        {"grey", pal::kGrey, pal::kGreyCount},   {"red", pal::kRed, pal::kRampCount},
        {"green", pal::kGreen, pal::kRampCount}, {"blue", pal::kBlue, pal::kRampCount},
        {"wood", pal::kWood, pal::kWoodCount},   {"sky", pal::kSky, pal::kSkyCount}};
    for (const Range& r : ramps)
        for (int i = r.first + 1; i < r.first + r.count; ++i)
            if (Luma(p, i) <= Luma(p, i - 1))
                return std::string("palette: ") + r.name + " ramp not rising at " +
                       std::to_string(i);
    // The bands are checked as one run, so the last colour of a band is compared with the first of
    // the next as well. Positions 0 and 1 of the vivid band hold hues 0 and 7, levels 63, 9, 9 and
    // 9, 63, 43, a distance of 142 against the required 24.
    for (int i = pal::kFlat + 1; i < pal::kFlat + pal::kFlatCount; ++i) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += std::abs(p[3 * i + k] - p[3 * (i - 1) + k]);
        if (d < 24)
            return "palette: flat colours " + std::to_string(i - 1) + " and " + std::to_string(i) +
                   " too close";
    }
    return "";
}

std::vector<Bitmap> MakeBitmaps() {
    std::vector<Bitmap> out;
    for (const Maker& m : kMakers) {
        // A fresh black canvas for each picture, so nothing carries over from the one before.
        Canvas c;
        m.make(c);
        Bitmap b;
        // Pixels and name are all that is assigned here. FormatTextureFile later passes on width
        // and height as well, so those must agree with kSize.
        b.pixels = c.px;
        b.name = m.name;
        out.push_back(std::move(b));
    }
    return out;
}

// Builds one record per bitmap in the order given, which keeps the numbering of kMakers, and then
// lets Layout combine the records with the palette into the returned bytes.
std::vector<uint8_t> FormatTextureFile(const Palette& p, const std::vector<Bitmap>& bitmaps) {
    std::vector<texture_file::Bytes> records;
    for (const Bitmap& b : bitmaps)
        records.push_back(
            texture_file::Record(b.width, b.height, b.pixels.data(), b.pixels.size()));
    std::vector<uint8_t> out;
    texture_file::Layout(p.data(), records, records.size(), &out); // a few hundred kilobytes
    return out;
}
