#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/object.h"
#include "tests/support/searched_normal.h"
#include "tests/support/support.h"

using namespace render;

namespace {

// A square face in the z = 0 plane: four vertices, one face with the given tag and normal text.
const char* const kSquare = "1 4\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n";

void Load(const std::string& text) {
    std::FILE* file = StreamOf(text);
    Init(file);
    std::fclose(file);
}

struct Loader : testing::Test {
    void TearDown() override { UnInit(); }
};

TEST_F(Loader, ReadsCountsVerticesAndFaces) {
    Load(std::string(kSquare) + "7 0 0 1 0 1 2 3\n");
    ASSERT_EQ(object.npolys, 1);
    ASSERT_EQ(object.nverts, 4);
    EXPECT_EQ(object.verts[3].x, 65536);
    EXPECT_EQ(object.verts[3].y, 65536);
    const Polygon& face = object.polys[0];
    EXPECT_EQ(face.nz, 65536);
    EXPECT_EQ(face.index, 0); // the tag 7 is not kept
    for (int k = 0; k < 4; ++k) EXPECT_EQ(face.corner[k], &object.verts[k]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(object.verts[k].stamp, 0);
}

TEST_F(Loader, LexicalRules) {
    // Each case is the text of the first vertex of a one-vertex object and the position read.
    const struct {
        const char* text;
        Fixed x, y, z;
    } cases[] = {
        {"1.5 -2.5 0", 98304, -163840, 0},
        {"0.00001 -0.00001 3", 0, 0, 196608}, // truncation toward zero
        {"/ a comment -1 2 3\n 4 5 6", 262144, 327680, 393216},
        {"1,2,3 4 5", 65536, 262144, 327680}, // one token: the next two are y and z
        {".5 .5 .5", 327680, 32768, 32768},   // the dot is skipped only before x
        {"+0.5 +0.5 x", 32768, 32768, 0},     // no number: 0.0
        {"1\r\n2\r\n3\r\n", 65536, 131072, 196608},
        {"text, + and . -1e0 1e1 0x10", -65536, 655360, 0}, // hexadecimal is not a number
        {"1 inf nan", 65536, 0, 0},                         // nor are infinities and NaNs
        {"-1 -infinity 0x1p4", -65536, 0, 0},
        {"1.5e3x 1e 1e+", 98304000, 65536, 65536}, // an exponent without digits is not one
    };
    for (auto c : cases) {
        Load(std::string("0 1\n") + c.text);
        EXPECT_EQ(object.verts[0].x, c.x) << c.text;
        EXPECT_EQ(object.verts[0].y, c.y) << c.text;
        EXPECT_EQ(object.verts[0].z, c.z) << c.text;
        UnInit();
    }
}

TEST(LoaderNumbers, TheLongestLeadingDecimalNumber) {
    // Each text and the decimal text at its start (empty: none, 0.0), which strtod then rounds.
    const struct {
        const char* text;
        const char* number;
    } cases[] = {
        {"1.5", "1.5"},
        {"-2.5", "-2.5"},
        {"+0.5", "+0.5"},
        {"-.5", "-.5"},
        {"5.", "5."},
        {"1.5e3x", "1.5e3"},
        {"1E-2,", "1E-2"},
        {"1e", "1"},
        {"1e+", "1"},
        {"1e-x", "1"},
        {"12e3e4", "12e3"},
        {"1.2.3", "1.2"},
        {"0x10", "0"},
        {"0x1p4", "0"},
        {"-0X1P4", "-0"},
        {"", ""},
        {"-", ""},
        {"+", ""},
        {".", ""},
        {"-.", ""},
        {"-.e5", ""},
        {"e5", ""},
        {"inf", ""},
        {"-inf", ""},
        {"INFINITY", ""},
        {"nan", ""},
        {"nan(1)", ""},
        {"-NaN", ""},
        {"1e999", "1e999"},   // beyond range: infinity, which the loader refuses
        {"1e-999", "1e-999"}, // below range: 0
        {"-1e-999", "-1e-999"},
        // Long digit strings, some a hair from halfway between two doubles.
        {"123456789012345678901234567890123456789", "123456789012345678901234567890123456789"},
        {"0.10000000000000000555111512312578270211", "0.10000000000000000555111512312578270211"},
        {"9007199254740993.0000000000000000000001", "9007199254740993.0000000000000000000001"},
        {"9007199254740993", "9007199254740993"},
        {"2.2250738585072011e-308x", "2.2250738585072011e-308"},
        {"0.000015258789062499999999999999999999", "0.000015258789062499999999999999999999"},
    };
    for (auto c : cases) {
        const double want = *c.number ? std::strtod(c.number, nullptr) : 0.0;
        const double got = LeadingDecimal(c.text);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
            << c.text << ": " << got << ", not " << want;
    }
}

TEST_F(Loader, TheShortestTextsLoad) {
    // Items written in as few bytes as the reader takes them: the counts are not refused.
    const struct {
        const char* text;
        std::int32_t faces, vertices;
    } cases[] = {
        {"0 1- 0 0", 0, 1},
        {"1 1- 0 0 0- 0 0 0-0-0-0", 1, 1},
        {"2 1- 0 0 0- 0 0 0-0-0-0-0- 0 0 0-0-0-0", 2, 1},
    };
    for (auto c : cases) {
        Load(c.text);
        EXPECT_EQ(object.npolys, c.faces) << c.text;
        EXPECT_EQ(object.nverts, c.vertices) << c.text;
        for (int i = 0; i < object.npolys; ++i)
            for (Vertex* corner : object.polys[i].corner) EXPECT_EQ(corner, object.verts);
        UnInit();
    }
}

TEST_F(Loader, CommentsMayStandBetweenTheItemsOfAFace) {
    Load("/ faces 9\n1 / vertices -3\n4\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n"
         "/ face -5 9\n 12 / tag\n 0 0 1 / normal 77\n 0 / 3\n 1 2\r\n 3\r\n");
    EXPECT_EQ(object.polys[0].corner[3], &object.verts[3]);
    EXPECT_EQ(object.polys[0].nz, 65536);
}

TEST_F(Loader, LineEndsAndTagsDoNotChangeTheObject) {
    std::string lf = "2 4\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n1 0 0 1 0 1 2 3\n2 0 0 -1 3 2 1 0\n";
    std::string crlf, tags = lf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    tags.replace(tags.find("\n1 0 0 1") + 1, 1, "99");
    tags.replace(tags.find("\n2 0 0 -1") + 1, 1, "-4");
    auto snapshot = [] {
        std::string s;
        for (int i = 0; i < object.nverts; ++i) {
            const Vertex& v = object.verts[i];
            s += std::to_string(v.x) + " " + std::to_string(v.nz) + ";";
        }
        for (int i = 0; i < object.npolys; ++i) {
            const Polygon& p = object.polys[i];
            s += std::to_string(p.index) + " " + std::to_string(p.nz) + " " +
                 std::to_string(p.corner[0] - object.verts) + ";";
        }
        return s;
    };
    Load(lf);
    std::string expected = snapshot();
    UnInit();
    Load(crlf);
    EXPECT_EQ(snapshot(), expected);
    UnInit();
    Load(tags);
    EXPECT_EQ(snapshot(), expected);
}

TEST_F(Loader, VertexNormals) {
    // Vertex 0 is shared by three faces with the three axes as normals; vertex 4 by none.
    Load("3 5\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n9 9 9\n"
         "1 1 0 0 0 1 2 3\n2 0 1 0 0 2 3 1\n3 0 0 1 0 3 1 2\n");
    EXPECT_EQ(object.verts[0].nx, 37837); // 65536 / sqrt(3), truncated
    EXPECT_EQ(object.verts[0].ny, 37837);
    EXPECT_EQ(object.verts[0].nz, 37837);
    EXPECT_EQ(object.verts[4].nx, 0);
    EXPECT_EQ(object.verts[4].ny, 0);
    EXPECT_EQ(object.verts[4].nz, 0);
}

TEST_F(Loader, VertexNormalKeepsTheFloatRounding) {
    // A mean normal of (76859900, -2053, 11368): rounded to float the length equals x, so x is
    // exactly 1.0; without the float rounding it would come out as 65535.
    Load(std::string(kSquare) +
         "1 1172.78900146484375 -0.0313262939453125 0.1734619140625 0 1 2 3");
    EXPECT_EQ(object.polys[0].nx, 76859900);
    EXPECT_EQ(object.polys[0].ny, -2053);
    EXPECT_EQ(object.polys[0].nz, 11368);
    EXPECT_EQ(object.verts[0].nx, 65536);
}

TEST_F(Loader, SummedNormalOfZeroGivesTheZeroNormal) {
    Load("2 4\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n1 0 0 1 0 1 2 3\n1 0 0 -1 0 1 2 3\n");
    EXPECT_EQ(object.verts[0].nz, 0);
}

void ExpectSearchedNormals(const std::string& what) {
    for (std::int32_t i = 0; i < object.nverts; ++i) {
        const Vertex& v = object.verts[i];
        Fixed n[3];
        SearchedNormal(&v, n);
        ASSERT_EQ((std::vector<Fixed>{v.nx, v.ny, v.nz}), (std::vector<Fixed>{n[0], n[1], n[2]}))
            << what << ", vertex " << i;
    }
}

TEST_F(Loader, NormalsOfTheGeneratedSolidsAreTheSearchedOnes) {
    for (const char* name : {"box", "sphere", "prism"}) {
        std::FILE* file = std::fopen(Asset(name).c_str(), "rb");
        ASSERT_NE(file, nullptr) << name;
        Init(file);
        std::fclose(file);
        ExpectSearchedNormals(name);
        UnInit();
    }
}

TEST_F(Loader, NormalsOfRandomObjectsAreTheSearchedOnes) {
    std::mt19937 rng(2024);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 200; ++round) {
        const int vertices = uniform(1, 40), faces = uniform(0, 60);
        std::string text = std::to_string(faces) + " " + std::to_string(vertices) + "\n";
        for (int i = 0; i < vertices; ++i) text += "0 0 0\n";
        for (int i = 0; i < faces; ++i) {
            text += "0";
            // Normals of every size, up to sums that wrap, and some that cancel.
            for (int k = 0; k < 3; ++k) {
                const int scale = uniform(0, 3);
                const double v = scale == 0   ? uniform(-1, 1)
                                 : scale == 1 ? uniform(-65536, 65536) / 65536.0
                                 : scale == 2
                                     ? uniform(-1000000, 1000000) / 977.0
                                     : uniform(-32767, 32767) + uniform(0, 65535) / 65536.0;
                char number[40];
                std::snprintf(number, sizeof number, " %.17g", v);
                text += number;
            }
            // Few distinct corners, so that vertices are shared and corners repeat.
            for (int k = 0; k < 4; ++k) text += " " + std::to_string(uniform(0, vertices - 1));
            text += "\n";
        }
        Load(text);
        ExpectSearchedNormals("random object " + std::to_string(round));
        UnInit();
    }
}

TEST(LoaderDeathTest, RefusesWhatItCannotHold) {
    const std::string kRoom = "/" + std::string(40, '.');
    const struct {
        std::string text, message;
    } cases[] = {
        {"", "object file: ends before the number of faces"},
        {"/ only a comment 12", "object file: ends before the number of faces"},
        {"1", "object file: ends before the number of vertices"},
        // Cut short, with room enough for the counts in a comment at the end.
        {"1 4\n0 0 0\n" + kRoom, "object file: ends before vertex 1"},
        {std::string(kSquare) + "1 0 0 1 0 1 2", "object file: ends before face 0"},
        // Cut shorter than the counts could be.
        {"1 4\n0 0 0\n1 0", "object file: 4 vertices are more than can be held"},
        {std::string(kSquare) + "1 0 0 1", "object file: 1 faces are more than can be held"},
        {std::string(kSquare) + "1 0 0 1 0 1 2 4",
         "object file: face 0 names vertex 4, but the vertices are numbered 0 to 3"},
        {std::string(kSquare) + "1 0 0 1 0 1 -1 2",
         "object file: face 0 names vertex -1, but the vertices are numbered 0 to 3"},
        // A model file given as it is (an OBJ file's comment reads as counts): no vertices.
        {"1 0\n1 0 0 1 0 0 0 0", "object file: face 0 names vertex 0, but there are no vertices"},
        {"-1 4", "object file: a negative number of faces"},
        {"1 -4", "object file: a negative number of vertices"},
        {"1 2000000000", "object file: 2000000000 vertices are more than can be held"},
        // Counts that the rest of the file could not hold, refused before memory is taken.
        {"1 16000000\n0 0 0\n", "object file: 16000000 vertices are more than can be held"},
        {"16777216 1 0 0 0", "object file: 16777216 faces are more than can be held"},
        {"16777216 1 0 0 0" + std::string(200000, ' '),
         "object file: 16777216 faces are more than can be held"},
        {"0 2- 0 0", "object file: 2 vertices are more than can be held"},
        {"2 1- 0 0 0- 0 0 0-0-0-0", "object file: 2 faces are more than can be held"},
        {"1 99999999999", "object file: a number too large in the number of vertices"},
        {"0 1 1234567890123456789012345678901234567890 0 0",
         "object file: a number longer than 39 characters in vertex 0"},
        {"0 1 40000 0 0", "object file: the number 40000 is out of range in vertex 0"},
        {"0 1 1e999 0 0", "object file: the number 1e999 is out of range in vertex 0"},
        {std::string(kSquare) + "1 0 0 1 -x", "object file: a minus sign without digits in face 0"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(STDOUT_TO_STDERR(Load(c.text)), testing::ExitedWithCode(1),
                    "^" + c.message + "\n$")
            << c.text;
}

TEST(LoaderDeathTest, TokenOfThirtyNineCharactersIsRead) {
    std::string token = "1." + std::string(37, '0');
    ASSERT_EQ(token.size(), 39u);
    Load("0 1 " + token + " 0 0");
    EXPECT_EQ(object.verts[0].x, 65536);
    UnInit();
}

} // namespace
