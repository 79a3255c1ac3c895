#include <cstdlib>
#include <vector>

#include "render/bitmap.h"
#include "render/method.h"
#include "tests/support/canvas.h"

using namespace render;
using namespace display;

namespace {

struct Face {
    int corner[4];
    Fixed nx, ny, nz;
};

// Puts an object into memory as the loader would (arrays from malloc, released by UnInit).
void MakeObject(const std::vector<std::vector<Fixed>>& verts, const std::vector<Face>& faces) {
    std::free(object.verts);
    std::free(object.polys);
    object.nverts = static_cast<std::int32_t>(verts.size());
    object.npolys = static_cast<std::int32_t>(faces.size());
    object.verts = static_cast<Vertex*>(std::calloc(verts.size() + 1, sizeof(Vertex)));
    object.polys = static_cast<Polygon*>(std::calloc(faces.size() + 1, sizeof(Polygon)));
    for (std::size_t i = 0; i < verts.size(); ++i) {
        Vertex& v = object.verts[i];
        v.x = verts[i][0];
        v.y = verts[i][1];
        v.z = verts[i][2];
        v.nz = -65536;
    }
    for (std::size_t i = 0; i < faces.size(); ++i) {
        Polygon& p = object.polys[i];
        for (int k = 0; k < 4; ++k) p.corner[k] = &object.verts[faces[i].corner[k]];
        p.nx = faces[i].nx;
        p.ny = faces[i].ny;
        p.nz = faces[i].nz;
        p.index = static_cast<std::int32_t>(i);
    }
}

// The eye at the origin looking along +z with x to the right and y up.
struct Refresh_ : Screen {
    void SetUp() override {
        Screen::SetUp();
        pos[0] = pos[1] = pos[2] = 0;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) view[r][k] = r == k ? 65536 : 0;
        light[0] = 0;
        light[1] = 65536;
        light[2] = 0;
        mode = FLAT;
        color = 10;
        GOURAUD_COLORS = 15;
    }
    // A square facing the eye at depth z (Fixed), a pixels wide either side of the centre.
    static std::vector<std::vector<Fixed>> Square(Fixed z, Fixed a = 3277) {
        return {{-a, a, z}, {a, a, z}, {-a, -a, z}, {a, -a, z}};
    }
};

TEST_F(Refresh_, BackFaceThreshold) {
    // With the normal (0, 0, -1/256) the test value is -(depth >> 8): -13 is turned away.
    const struct {
        Fixed z;
        bool drawn;
    } cases[] = {
        {13 * 256, false},
        {13 * 256 + 255, false},
        {14 * 256, true},
        {20 * 256, true},
    };
    for (auto c : cases) {
        SetUp();
        MakeObject(Square(c.z, 20), {{{0, 1, 2, 3}, 0, 0, -256}});
        Refresh(nullptr);
        EXPECT_EQ(pixels > 0, c.drawn) << c.z;
        EXPECT_EQ(object.verts[0].stamp != 0, c.drawn) << "projected only when drawn";
        TearDown();
    }
    // Seen edge-on, the test value is 0.
    SetUp();
    MakeObject({{0, 3277, 65536}, {0, 3277, 70000}, {0, -3277, 65536}, {0, -3277, 70000}},
               {{{0, 1, 2, 3}, 65536, 0, 0}});
    Refresh(nullptr);
    EXPECT_EQ(pixels, 0u);
}

TEST_F(Refresh_, FlatColourIsBasePlusFaceNumber) {
    const struct {
        int faces;
        std::uint8_t shown;
    } cases[] = {
        {1, 10}, {2, 11}, {256, 9}, {257, 10}, // face 256 has the colour of face 0
    };
    for (auto c : cases) {
        SetUp();
        std::vector<Face> faces(c.faces, Face{{0, 1, 2, 3}, 0, 0, -65536});
        MakeObject(Square(2 * 65536), faces);
        Refresh(nullptr);
        EXPECT_EQ(At(160, 100), c.shown) << c.faces;
        TearDown();
    }
}

TEST_F(Refresh_, LitFlatColour) {
    const struct {
        Fixed light[3];
        std::uint8_t shown;
    } cases[] = {
        {{0, 0, -65536}, 18}, // facing the light: +8
        {{0, 0, 65536}, 2},   // away: -8
        {{65536, 0, 0}, 10},  // across: 0
        {{0, 0, 256}, 9},     // a sum just below 0 floors to -1
    };
    for (auto c : cases) {
        SetUp();
        mode = LIT;
        std::memcpy(light, c.light, sizeof light);
        MakeObject(Square(2 * 65536), {{{0, 1, 2, 3}, 0, 0, -65536}});
        Refresh(nullptr);
        EXPECT_EQ(At(160, 100), c.shown) << c.light[0] << " " << c.light[2];
        TearDown();
    }
}

TEST_F(Refresh_, ProjectsTheCentreToTheMiddleOfTheScreen) {
    MakeObject({{0, 0, 65536}, {65536, 0, 65536}, {0, 65536, 65536}, {65536, 65536, 65536}},
               {{{0, 1, 2, 3}, 0, 0, -65536}});
    Refresh(nullptr);
    const Vertex* v = object.verts;
    EXPECT_EQ(v[0].px, 160 * 65536);
    EXPECT_EQ(v[0].py, 100 * 65536);
    EXPECT_EQ(v[0].pw, 65536);
    // One unit right at depth one: 160 * (199 * 256 + 65536).
    EXPECT_EQ(v[1].px, 160 * (199 * 256 + 65536));
    EXPECT_EQ(v[2].py, 0); // one unit up reaches the top row
}

TEST_F(Refresh_, GouraudIntensities) {
    const struct {
        std::int8_t color;
        std::int32_t shades;
        Fixed c;
    } cases[] = {
        {10, 15, 25 * 65536}, {-128, 120, -8 * 65536}, // color 128 is held as -128
    };
    for (auto c : cases) {
        SetUp();
        mode = GOURAUD;
        color = c.color;
        GOURAUD_COLORS = c.shades;
        MakeObject(Square(2 * 65536), {{{0, 1, 2, 3}, 0, 0, -65536}});
        object.verts[0].nz = 0;
        object.verts[0].ny = 65536; // the vertex normal equals the light
        Refresh(nullptr);
        EXPECT_EQ(object.verts[0].shade, 65536);
        // The square is drawn from corner 0's intensity at its top-left pixel.
        EXPECT_EQ(At(156, 97), static_cast<std::uint8_t>(c.c >> 16)) << int{c.color};
        TearDown();
    }
}

TEST_F(Refresh_, SharedVerticesComeFromTheCache) {
    // Two faces over the same four vertices: the second is drawn from the cached corners.
    MakeObject(Square(2 * 65536), {{{0, 1, 2, 3}, 0, 0, -65536}, {{0, 1, 2, 3}, 0, 0, -65536}});
    Refresh(nullptr);
    std::uint8_t stamp = object.verts[0].stamp;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(object.verts[k].stamp, stamp);
    // A cache marked with the next frame's counter is taken as it stands, not projected again.
    object.verts[0].stamp = static_cast<std::uint8_t>(stamp + 1);
    object.verts[0].px = 12345;
    Refresh(nullptr);
    EXPECT_EQ(object.verts[0].px, 12345);
}

TEST_F(Refresh_, NeverHandsOverAStaleCache) {
    // Vertex 4 belongs only to a face that stays turned away until the counter comes round.
    MakeObject({{-3277, 3277, 131072},
                {3277, 3277, 131072},
                {-3277, -3277, 131072},
                {3277, -3277, 131072},
                {-3277, -3277, 131072}},
               {{{0, 1, 2, 3}, 0, 0, -65536}, {{0, 1, 4, 3}, 0, 0, 65536}});
    object.verts[4].px = object.verts[4].py = 0x7000000; // garbage if ever used
    for (int frame = 1; frame <= 600; ++frame) {
        object.polys[1].nz = (frame % 256 == 0) ? -65536 : 65536;
        Refresh(nullptr);
        if (object.polys[1].nz < 0) {
            EXPECT_EQ(object.verts[4].px, object.verts[2].px) << frame;
            EXPECT_EQ(object.verts[4].py, object.verts[2].py) << frame;
        }
    }
}

TEST_F(Refresh_, NoFacesOnlyRestores) {
    MakeObject(Square(2 * 65536), {{{0, 1, 2, 3}, 0, 0, -65536}});
    std::memset(background, 42, static_cast<std::size_t>(MAXX) * MAXY);
    Refresh(nullptr);
    EXPECT_EQ(At(160, 100), 10);
    object.npolys = 0;
    Refresh(nullptr);
    EXPECT_EQ(At(160, 100), 42);
    EXPECT_EQ(oldlasty, 0);
}

TEST_F(Refresh_, UnknownModesProjectButDrawNothing) {
    for (std::int8_t unknown : {std::int8_t{METHODS}, std::int8_t{-1}, std::int8_t{127}}) {
        SetUp();
        mode = unknown;
        MakeObject(Square(2 * 65536), {{{0, 1, 2, 3}, 0, 0, -65536}});
        Refresh(nullptr);
        EXPECT_EQ(pixels, 0u) << int{unknown};
        EXPECT_NE(object.verts[0].stamp, 0) << int{unknown};
    }
}

TEST_F(Refresh_, DepthZeroIsTakenAsTheLeastDepth) {
    // Two corners in the eye's plane, on a face turned to the eye: projected as at depth
    // 1/65536, their quotients saturate (and the products after them wrap) and w is the largest;
    // the corners at depth 1 are projected as ever. Every method draws the face.
    std::vector<std::uint8_t> texture(BITMAP_SIZE, 7);
    texture[0] = texture[4] = 64;
    for (int m = 0; m < METHODS; ++m) {
        SetUp();
        MakeObject({{-65536, 0, 0}, {65536, 0, 0}, {0, 0, 65536}, {65536, 0, 65536}},
                   {{{0, 1, 2, 3}, 0, 65536, 0}});
        pos[1] = 65536;
        mode = static_cast<std::int8_t>(m);
        Refresh(texture.data());
        const Vertex* v = object.verts;
        EXPECT_EQ(v[0].px, -794820608) << m; // 160 * (199 * (INT32_MIN >> 8) + 65536), wrapped
        EXPECT_EQ(v[1].px, 815760288) << m;  // 160 * (199 * (INT32_MAX >> 8) + 65536), wrapped
        EXPECT_EQ(v[0].py, 6553600) << m;    // 100 * (65536 - INT32_MIN), wrapped
        EXPECT_EQ(v[0].pw, INT32_MAX) << m;
        EXPECT_EQ(v[1].pw, INT32_MAX) << m;
        EXPECT_EQ(v[2].px, 160 * 65536) << m;
        EXPECT_EQ(v[3].px, 160 * (199 * 256 + 65536)) << m;
        EXPECT_EQ(v[2].py, 200 * 65536) << m;
        EXPECT_EQ(v[2].pw, 65536) << m;
    }
}

} // namespace
