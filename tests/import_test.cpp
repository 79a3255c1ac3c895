// plovik-import: models written by the tests go in, object files come out, and those load and
// draw closed in every method, from eyes all around, near and far.
#ifdef PLOVIK_IMPORT

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/loop.h"
#include "fuzz/harness.h"
#include "render/bitmap.h"
#include "render/method.h"
#include "tests/support/canvas.h"
#include "tests/support/methods.h"
#include "tests/support/png_read.h"
#include "tests/support/run.h"
#include "tools/importmesh.h"

using namespace render;
using namespace display;

namespace {

// --- Fixtures: small convex solids around the origin -------------------------------------

struct Model {
    std::vector<std::array<double, 3>> v;
    std::vector<std::vector<int>> f; // each a cycle around its face
};

// Every face turned to run counter-clockwise seen from outside, as model files have them.
Model Outward(Model m) {
    for (auto& face : m.f) {
        std::array<double, 3> n{}, c{};
        for (std::size_t i = 0; i < face.size(); ++i) {
            auto a = m.v[face[i]], b = m.v[face[(i + 1) % face.size()]];
            n[0] += (a[1] - b[1]) * (a[2] + b[2]);
            n[1] += (a[2] - b[2]) * (a[0] + b[0]);
            n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            for (int k = 0; k < 3; ++k) c[k] += a[k];
        }
        if (n[0] * c[0] + n[1] * c[1] + n[2] * c[2] < 0) std::reverse(face.begin(), face.end());
    }
    return m;
}

Model Cube() {
    Model m;
    for (int i = 0; i < 8; ++i)
        m.v.push_back({i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    m.f = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    return Outward(m);
}

Model CubeOfTriangles() {
    Model m = Cube(), t = m;
    t.f.clear();
    for (const auto& q : m.f) {
        t.f.push_back({q[0], q[1], q[2]});
        t.f.push_back({q[0], q[2], q[3]});
    }
    return t;
}

Model Octahedron() {
    Model m;
    m.v = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 8; ++i) m.f.push_back({i & 1, 2 + (i >> 1 & 1), 4 + (i >> 2 & 1)});
    return Outward(m);
}

Model Tetrahedron() {
    Model m;
    m.v = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    m.f = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    return Outward(m);
}

// Hexagons for caps: larger polygons.
Model HexagonalPrism() {
    Model m;
    for (int z : {1, -1})
        for (int k = 0; k < 6; ++k)
            m.v.push_back({std::cos(k * M_PI / 3), std::sin(k * M_PI / 3), 0.6 * z});
    for (int k = 0; k < 6; ++k) m.f.push_back({k, (k + 1) % 6, 6 + (k + 1) % 6, 6 + k});
    m.f.push_back({0, 1, 2, 3, 4, 5});
    m.f.push_back({6, 7, 8, 9, 10, 11});
    return Outward(m);
}

// A box whose top is an arrowhead (a concave quad) and the quad that completes it, and whose
// bottom is bent, one corner pulled down: a quad that is not flat.
Model ConcaveAndBent() {
    Model m;
    m.v = {{-1, -1, 1},    {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}, {0.4, -0.4, 1},
           {-1, -1, -1.6}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
    m.f = {{0, 1, 2, 4}, {0, 4, 2, 3}, {0, 1, 6, 5}, {1, 2, 7, 6},
           {2, 3, 8, 7}, {3, 0, 5, 8}, {5, 6, 7, 8}};
    return Outward(m);
}

Model InsideOut() {
    Model m = Cube();
    for (auto& face : m.f) std::reverse(face.begin(), face.end());
    return m;
}

std::string Obj(const Model& m, const std::string& extra = "") {
    std::string s = "# written by the tests\n";
    char line[128];
    for (const auto& p : m.v) {
        std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", p[0], p[1], p[2]);
        s += line;
    }
    for (const auto& face : m.f) {
        s += "f";
        for (int c : face) s += " " + std::to_string(c + 1);
        s += "\n";
    }
    return s + extra;
}

// ASCII STL: every facet with corners of its own, to be welded.
std::string Stl(const Model& m) {
    std::string s = "solid fixture\n";
    char line[160];
    for (const auto& face : m.f) {
        s += "  facet normal 0 0 0\n    outer loop\n";
        for (int c : face) {
            std::snprintf(line, sizeof line, "      vertex %.17g %.17g %.17g\n", m.v[c][0],
                          m.v[c][1], m.v[c][2]);
            s += line;
        }
        s += "    endloop\n  endfacet\n";
    }
    return s + "endsolid fixture\n";
}

// A directory for each test: ctest runs them side by side.
std::string Dir() {
    return TestDir("plovik-import");
}

std::string Write(const std::string& name, const std::string& text) {
    std::string path = Dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

Outcome Import(const std::vector<std::string>& args) {
    return RunTool(PLOVIK_IMPORT, "plovik-import", args);
}

struct Fixture {
    const char* name;
    std::string file, text;
    // The summary the tool prints.
    int faces, quads, triangles, verts, polygons, split, dropped;
    bool inside_out;
};

std::vector<Fixture> Fixtures() {
    return {
        {"cube of quads", "cube.obj", Obj(Cube()), 6, 6, 0, 8, 6, 0, 0, false},
        {"cube of triangles", "tricube.obj", Obj(CubeOfTriangles()), 12, 0, 12, 8, 12, 0, 0, false},
        {"octahedron", "octa.obj", Obj(Octahedron()), 8, 0, 8, 6, 8, 0, 0, false},
        {"tetrahedron in STL", "tetra.stl", Stl(Tetrahedron()), 4, 0, 4, 4, 4, 0, 0, false},
        {"hexagonal prism", "hex.obj", Obj(HexagonalPrism()), 10, 10, 0, 12, 8, 2, 0, false},
        {"concave and bent quads", "bent.obj", Obj(ConcaveAndBent()), 9, 5, 4, 9, 7, 2, 0, false},
        {"cube inside out", "inside.obj", Obj(InsideOut()), 6, 6, 0, 8, 6, 0, 0, true},
        // A point used twice, a line, and a quad that goes back and forth: no area.
        {"cube with degenerate faces", "degenerate.obj", Obj(Cube(), "f 1 1 2\nl 1 2\nf 1 2 1 2\n"),
         6, 6, 0, 8, 9, 0, 3, false},
    };
}

// --- The tool's answers ------------------------------------------------------------------------

TEST(Import, SummariesOfTheFixtures) {
    for (const Fixture& fx : Fixtures()) {
        std::string in = Write(fx.file, fx.text), out = Dir() + "/" + fx.file + ".o";
        Outcome r = Import({in, out});
        ASSERT_EQ(r.status, 0) << fx.name << ": " << r.err;
        char expect[256];
        std::snprintf(expect, sizeof expect,
                      "%d faces (%d quads, %d triangles), %d vertices; %d polygons read: %d split, "
                      "%d dropped, ",
                      fx.faces, fx.quads, fx.triangles, fx.verts, fx.polygons, fx.split,
                      fx.dropped);
        EXPECT_EQ(r.out.rfind(in + " -> " + out + ": " + expect, 0), 0u) << fx.name << "\n"
                                                                         << r.out;
        EXPECT_EQ(r.out.find("turned inside out") != std::string::npos, fx.inside_out) << fx.name;
        EXPECT_EQ(r.out.find("not convex"), std::string::npos) << fx.name;
        EXPECT_EQ(r.err, "") << fx.name;
    }
}

TEST(Import, Refusals) {
    std::string cube = Write("refused-cube.obj", Obj(Cube()));
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string message; // a regular expression for the whole of stderr
    } cases[] = {
        {"no faces",
         {Write("nofaces.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"), "x"},
         "plovik-import: .*nofaces.obj has no faces\n"},
        {"only faces without area",
         {Write("flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 1 1 2\n"), "x"},
         "plovik-import: .*flat.obj has no faces with an area \\(2 dropped\\)\n"},
        {"only faces with a corner at infinity",
         {Write("infinite.obj", "v inf 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 nan\nf 1 2 3\nf 2 3 4\n"), "x"},
         "plovik-import: .*infinite.obj has no faces with an area \\(2 dropped, 2 of them for a "
         "corner at infinity or not a number\\)\n"},
        {"a broken file",
         {Write("broken.stl", "solid x\n facet normal 0 0 1\n  outer loop\n   vertex 1 2\n"), "x"},
         "plovik-import: cannot read .*broken.stl: .+\n"},
        {"a PLY header that does not end",
         {Write("cut.ply", "ply\nformat ascii 1.0\nelement vertex 3\n"), "x"},
         "plovik-import: cannot read .*cut.ply: its PLY header has no end_header line\n"},
        {"corners that are not there",
         {Write("corners.obj", "v 0 0 0\nf 1 2 3\n"), "x"},
         "plovik-import: cannot read .*corners.obj: .+\n"},
        {"no such file",
         {Dir() + "/missing.obj", "x"},
         "plovik-import: cannot read .*missing.obj.*\n"},
        {"more faces than allowed",
         {"--max-faces", "5", cube, "x"},
         "plovik-import: .*refused-cube.obj makes 6 faces, more than --max-faces allows \\(5\\)\n"},
        {"a bad limit",
         {"--max-faces", "0", cube, "x"},
         "plovik-import: --max-faces takes a number from 1 to 16777216, not \"0\"\nusage: .*\n"},
        {"a limit above the loader's",
         {"--max-faces", "16777217", cube, "x"},
         "plovik-import: --max-faces takes .*\nusage: .*\n"},
        {"less memory than the program takes",
         {"--max-memory", "63", cube, "x"},
         "plovik-import: --max-memory takes a number of MB from 64 to 16777216, not \"63\"\n"
         "usage: .*\n"},
        {"a time limit in fractions",
         {"--max-seconds", "1.5", cube, "x"},
         "plovik-import: --max-seconds takes a number of seconds from 1 to 86400, not "
         "\"1.5\"\nusage: .*\n"},
        {"a time limit without a number",
         {cube, "x", "--max-seconds"},
         "plovik-import: --max-seconds needs a number\nusage: .*\n"},
        {"no model", {}, "plovik-import: MODEL is needed\nusage: .*\n"},
        {"three files", {cube, "x", "y"}, "plovik-import: too many files\nusage: .*\n"},
        {"an unknown option",
         {"--quads", cube, "x"},
         "plovik-import: unknown option --quads\nusage: .*\n"},
        {"an unwritable output",
         {cube, Dir() + "/no/such/dir/out"},
         "plovik-import: cannot write .*/no/such/dir/out: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        Outcome r = Import(c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.message))) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/no"));
}

// Without OUT the object file lands where the program built beside the tool runs: in the assets
// folder beside it, named after the model, its name cut to the 19 characters the program takes;
// with no such folder, in the current directory.
TEST(Import, WithoutOutTheModelGoesToTheAssetsBesideTheTool) {
    namespace fs = std::filesystem;
    const fs::path here = fs::path(Dir()) / "beside";
    fs::remove_all(here);
    fs::create_directories(here / "assets");
    fs::create_directories(here / "elsewhere");
    fs::copy_file(PLOVIK_IMPORT, here / "plovik-import");
    const std::string tool = (here / "plovik-import").string();
    const std::string cube = Write("a-cube-with-a-long-name.obj", Obj(Cube()));
    const struct {
        const char* says;
        std::string dir; // the current directory of the run
        fs::path written;
        std::string printed; // the name the summary gives it
    } cases[] = {
        {"the assets beside the tool", (here / "elsewhere").string(),
         here / "assets" / "a-cube-with-a-long-",
         (here / "assets" / "a-cube-with-a-long-").string()},
        {"no assets folder beside it: the current directory", (here / "elsewhere").string(),
         here / "elsewhere" / "a-cube-with-a-long-", "a-cube-with-a-long-"},
    };
    for (const auto& c : cases) {
        if (c.written.parent_path() == here / "elsewhere") fs::remove_all(here / "assets");
        Outcome r = RunCommand("cd " + Quote(c.dir) + " && " + Quote(tool) + " " + Quote(cube),
                               Dir(), "beside");
        EXPECT_EQ(r.status, 0) << c.says << ": " << r.err;
        EXPECT_TRUE(fs::exists(c.written)) << c.says << ": " << r.out;
        EXPECT_NE(r.out.find(" -> " + c.printed + ": 6 faces"), std::string::npos)
            << c.says << ": " << r.out;
        EXPECT_EQ(r.err, "") << c.says;
    }
    // What the program reads: the very file a named OUT gets.
    const std::string named = Dir() + "/named-cube";
    ASSERT_EQ(Import({cube, named}).status, 0);
    EXPECT_EQ(Slurp(named), Slurp((here / "elsewhere" / "a-cube-with-a-long-").string()));
}

TEST(Import, HelpAndLongNames) {
    Outcome r = Import({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* said :
         {"plovik-import [--max-faces N] [--max-memory MB] [--max-seconds S] "
          "MODEL [OUT]",
          "--max-memory MB", "--max-seconds S", "1 with a message otherwise", "not convex"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said;
    // The program takes names of up to 19 characters: a longer one is written, with a note.
    std::string cube = Write("long-cube.obj", Obj(Cube()));
    r = Import({cube, Dir() + "/a-name-of-twenty-one"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("at most 19 characters"), std::string::npos) << r.err;
}

// --- Files that the model library cannot take ---------------------------------------------------

// The run ended with exit 1 and one line, and left neither OUT nor its .part behind.
void ExpectRefused(const Outcome& r, const std::string& out, const std::string& message,
                   const std::string& what) {
    EXPECT_EQ(r.status, 1) << what << ": " << r.err;
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("plovik-import: cannot read [^\n]*: (" + message + ")\n")))
        << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_FALSE(std::filesystem::exists(out)) << what;
    EXPECT_FALSE(std::filesystem::exists(out + ".part")) << what;
}

// Every input kept in fuzz/import/regressions, named NAME.EXT.hex: its notes give the message it
// must be refused with ("# stderr: REGEX") and any arguments ("# args: ..."); the limits are
// otherwise the defaults.
TEST(Import, KeptInputsAreRefusedInOneLine) {
    namespace fs = std::filesystem;
    const fs::path kept = fs::path(PLOVIK_SOURCE) / "fuzz" / "import" / "regressions";
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(kept))
        if (entry.path().extension() == ".hex") inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        const std::string name = input.stem().string(), text = Slurp(input.string());
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(fuzz::FromHex(text, &bytes)) << name;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex("# stderr: ([^\n]*)"))) << name;
        const std::string message = m[1];
        std::vector<std::string> args;
        if (std::regex_search(text, m, std::regex("# args: ([^\n]*)"))) {
            std::istringstream words(m[1]);
            for (std::string w; words >> w;) args.push_back(w);
        }
        const std::string model = Write(name, std::string(bytes.begin(), bytes.end()));
        const std::string out = Dir() + "/" + name + ".o";
        args.insert(args.end(), {model, out});
        ExpectRefused(Import(args), out, message, name);
    }
}

TEST(Import, TheLimitsEndTheReadingWithAMessage) {
    // A model that wants 16 GB, a model that never comes (a named pipe nobody writes to), and
    // a model that reads well.
    const std::string big = Write("big.off", "OFF\n1347917086 1 0\n0 0 0\n");
    const std::string pipe = Dir() + "/pipe.obj";
    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string cube = Write("limits-cube.obj", Obj(Cube()));
    const std::string out = Dir() + "/limits.o";
    std::filesystem::remove(out); // from an earlier run
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* shell; // run under this first, where the build allows
        const char* message;
    } cases[] = {
        {"too much memory",
         {"--max-memory", "100", big},
         "",
         "out of memory: it needs more than the 100 MB allowed \\(--max-memory MB allows more\\)"},
        {"too long",
         {"--max-seconds", "1", pipe},
         "",
         "out of time: gave up after 1 s \\(--max-seconds S allows more\\)"},
        {"too much memory for the shell's limit",
         {big},
         "ulimit -v 1048576",
         "out of memory: it needs more than the 512 MB allowed .*"},
        {"more memory allowed than the shell's limit",
         {"--max-memory", "4000", big},
         "ulimit -v 1048576",
         "out of memory: it needs more than the 1024 MB that ulimit -v leaves"},
    };
    for (const auto& c : cases) {
        if (*c.shell && !kShellLimits) continue;
        std::string command =
            std::string(c.shell) + (*c.shell ? " && " : "") + Quote(PLOVIK_IMPORT);
        for (const auto& a : c.args) command += " " + Quote(a);
        Outcome r = RunCommand(command + " " + Quote(out), Dir(), "limits");
        ExpectRefused(r, out, c.message, c.what);
    }
    // An OUT there before stays as it was; within the shell's limit a model reads as ever.
    std::ofstream(out) << "before";
    ExpectRefused(Import({"--max-memory", "100", big, out}), out + ".none", "out of memory.*",
                  "refused over an OUT");
    EXPECT_EQ(Slurp(out), "before");
    if (kShellLimits) {
        Outcome r = RunCommand("ulimit -v 1048576 && " + Quote(PLOVIK_IMPORT) + " " + Quote(cube) +
                                   " " + Quote(out),
                               Dir(), "limits");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(Slurp(out), "before");
    }
}

// --- Convex or not
// ---------------------------------------------------------------------------------

// The cube with its top face made of four triangles around a middle corner at height 1 + lift.
Model CubeWithATent(double lift) {
    Model m = Cube();
    m.f.erase(std::remove_if(m.f.begin(), m.f.end(),
                             [&](const std::vector<int>& f) {
                                 return std::all_of(f.begin(), f.end(),
                                                    [&](int v) { return m.v[v][2] > 0; });
                             }),
              m.f.end());
    m.v.push_back({0, 0, 1 + lift});
    const int top[4] = {4, 5, 7, 6}; // around the top
    for (int k = 0; k < 4; ++k) m.f.push_back({top[k], top[(k + 1) % 4], 8});
    return Outward(m);
}

Model TwoCubes() {
    Model a = Cube(), m = a;
    for (auto& p : m.v) p[0] -= 1.5;
    for (const auto& p : a.v) m.v.push_back({p[0] + 1.5, p[1], p[2]});
    for (auto f : a.f) {
        for (int& v : f) v += 8;
        m.f.push_back(f);
    }
    return m;
}

// The cube with every side cut into n x n squares, each two triangles, and every coordinate
// as a file of single-precision numbers gives it.
Model FinelyCutCube(int n) {
    Model m;
    for (int axis = 0; axis < 3; ++axis)
        for (int side : {-1, 1}) {
            auto base = static_cast<int>(m.v.size());
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j) {
                    std::array<double, 3> p;
                    p[axis] = side;
                    p[(axis + 1) % 3] = static_cast<float>(-1 + 2.0 * i / n);
                    p[(axis + 2) % 3] = static_cast<float>(-1 + 2.0 * j / n);
                    m.v.push_back(p);
                }
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    int a = base + i * (n + 1) + j;
                    m.f.push_back({a, a + n + 1, a + n + 2});
                    m.f.push_back({a, a + n + 2, a + 1});
                }
        }
    return Outward(m);
}

TEST(Import, SaysWhenAModelIsNotConvex) {
    const std::string note = "; not convex: from some directions hidden faces will show\n";
    std::vector<std::pair<std::string, bool>> models = {
        {Write("dented.obj", Obj(CubeWithATent(-0.3))), false},
        {Write("tent.obj", Obj(CubeWithATent(0.3))), true},
    };
    // Models nobody on this project made, where the package is installed.
    const std::string package = "/usr/share/assimp/models/";
    if (std::filesystem::exists(package + "OBJ/spider.obj")) {
        models.push_back({package + "OBJ/spider.obj", false});
        models.push_back({package + "Collada/duck.dae", false});
        models.push_back({package + "NFF/NFF/dodecahedron.nff", true});
        models.push_back({package + "Collada/sphere.dae", true});
    }
    for (const auto& [model, convex] : models) {
        Outcome r = Import({model, Dir() + "/convex.o"});
        ASSERT_EQ(r.status, 0) << model << ": " << r.err;
        bool said = r.out.size() > note.size() &&
                    r.out.compare(r.out.size() - note.size(), note.size(), note) == 0;
        EXPECT_EQ(said, !convex) << r.out;
        // The object file's own note says it too.
        EXPECT_EQ(Slurp(Dir() + "/convex.o").find("not convex") != std::string::npos, !convex)
            << model;
    }
}

// --- What the program makes of the files --------------------------------------------------------

constexpr std::uint8_t kTexel = 200;

struct ImportDrawn : Screen {
    void SetUp() override {
        Screen::SetUp();
        std::memset(texture_, 0, sizeof texture_);
        texture_[0] = texture_[4] = 64;
        std::memset(texture_ + 8, kTexel, 4096);
    }
    void Load(const std::string& path) {
        UnInit();
        SetUpHide();
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        Init(file);
        std::fclose(file);
    }
    // The eye as the frame loop puts it, standing still.
    static void Eye(std::int32_t azimuth, std::int32_t elevation, Fixed distance) {
        app::eye.x = azimuth;
        app::eye.z = elevation;
        app::eye.dx = app::eye.dz = 0;
        app::eye.radius = distance;
        app::EyeUpdate();
    }
    // One frame in a method, on a screen and background of 0; the drawn pixels.
    std::vector<std::uint8_t> Frame(int method) {
        // Each method with the colours TAB gives it, but flat faces in colours 1, 2, ... so
        // that a pixel names its face.
        static const auto settings = TabCycle();
        mode = static_cast<std::int8_t>(method);
        color = method == FLAT ? 1 : settings[method].color;
        GOURAUD_COLORS = settings[method].shades;
        light[0] = 37837;
        light[1] = -37837;
        light[2] = 37837;
        // A frame leaves undrawn what lies between the ends of a row it records (a face seen
        // from behind, the texture's zero coordinates), and the next frame does not restore it:
        // from one eye to a far other that would leave stale pixels. So every frame starts on a
        // plain screen, and is drawn twice, on two plain colours: a pixel that shows either
        // colour once but not the other is drawn, whatever colour the method gave it.
        const std::size_t size = static_cast<std::size_t>(MAXX) * MAXY;
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> drawn(size);
        for (std::uint8_t plain : {0, 255}) {
            std::memset(screen, plain, size);
            std::memset(background, plain, size);
            Refresh(texture_);
            if (plain == 0) first.assign(screen, screen + size);
        }
        for (std::size_t i = 0; i < size; ++i) drawn[i] = first[i] != 0 || screen[i] != 255;
        std::memcpy(screen, first.data(), size);
        return drawn;
    }
    std::uint8_t texture_[BITMAP_SIZE];
};

struct Vec {
    double x, y, z;
};
Vec Of(const Vertex& v) {
    return {v.x / 65536.0, v.y / 65536.0, v.z / 65536.0};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Minus(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

struct Pixel {
    double x, y;
};

// Where the program puts a vertex on the screen, worked out in its own arithmetic: near the
// eye a corner's depth is small, and the rounding of the products moves it by many pixels.
Pixel Project(const Vertex& v) {
    Vector t = {sub(v.x, pos[0]), sub(v.y, pos[1]), sub(v.z, pos[2])};
    Fixed X = dot(t, view[0]), Y = dot(t, view[1]), Z = dot(t, view[2]);
    Fixed px = imul(MAXX / 2, add(imul(199, fd(X, Z) >> 8), 65536));
    Fixed py = imul(MAXY / 2, sub(65536, fd(Y, Z)));
    return {px / 65536.0, py / 65536.0};
}

// The outline of the solid on the screen: the convex hull of its projected vertices,
// counter-clockwise with y downwards.
std::vector<Pixel> Hull(std::vector<Pixel> p) {
    std::sort(p.begin(), p.end(),
              [](Pixel a, Pixel b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](Pixel o, Pixel a, Pixel b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Pixel> h(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

double ToSegment(Pixel q, Pixel a, Pixel b) {
    double lx = b.x - a.x, ly = b.y - a.y, l2 = lx * lx + ly * ly;
    double t = l2 > 0 ? std::clamp(((q.x - a.x) * lx + (q.y - a.y) * ly) / l2, 0.0, 1.0) : 0.0;
    double dx = q.x - a.x - t * lx, dy = q.y - a.y - t * ly;
    return std::sqrt(dx * dx + dy * dy);
}

// The hull's edges, each with its unit normal into the hull.
struct Outline {
    std::vector<Pixel> corners;
    std::vector<Pixel> normals;
};

Outline OutlineOf(const std::vector<Pixel>& hull) {
    Outline o;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        Pixel a = hull[i], b = hull[(i + 1) % hull.size()];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len == 0) continue;
        o.corners.push_back(a);
        o.normals.push_back({-(b.y - a.y) / len, (b.x - a.x) / len});
    }
    return o;
}

// How far a point lies inside the outline: its distance from the nearest edge's line, negative
// outside (where it may be nearer the outline than that).
double Depth(const Outline& o, Pixel q) {
    double in = 1e9;
    for (std::size_t i = 0; i < o.corners.size(); ++i)
        in = std::min(in, o.normals[i].x * (q.x - o.corners[i].x) +
                              o.normals[i].y * (q.y - o.corners[i].y));
    return in;
}

// Signed distance of a point to the outline: positive inside.
double Inside(const Outline& o, Pixel q) {
    double in = Depth(o, q);
    if (in >= 0) return in;
    double out = 1e9;
    for (std::size_t i = 0; i < o.corners.size(); ++i)
        out = std::min(out, ToSegment(q, o.corners[i], o.corners[(i + 1) % o.corners.size()]));
    return -out;
}

// Under the sanitizers, which look for faults of another kind, every third eye is enough.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kThin = 3;
#else
constexpr int kThin = 1;
#endif

// A fault found: the frame in question kept as a picture, in greys, for a look.
std::string Keep(const std::string& fault) {
    SetGreyPalette();
    std::string path = Dir() + "/fault.png";
    host::dump_png(path);
    return fault + "; the frame is in " + path;
}

// Every method of the program, from eyes all around the solid, near and far: the solid is
// drawn whole (every pixel inside its outline, none outside), only faces turned to the eye
// show, and the methods agree on the pixels they cover. Returns the first fault.
std::string CheckFrames(ImportDrawn& d) {
    // Every normal in the file points away from the centre: the solids are convex around it.
    for (int i = 0; i < object.npolys; ++i) {
        const Polygon& p = object.polys[i];
        Vec c{0, 0, 0};
        for (Vertex* v : p.corner) c = {c.x + Of(*v).x, c.y + Of(*v).y, c.z + Of(*v).z};
        if (Dot(c, {p.nx / 65536.0, p.ny / 65536.0, p.nz / 65536.0}) <= 0)
            return "face " + std::to_string(i) + ": the normal points inwards";
        double n = std::hypot(p.nx, p.ny, p.nz) / 65536.0;
        if (std::fabs(n - 1) > 1e-4) return "face " + std::to_string(i) + ": normal not unit";
    }
    for (int i = 0; i < object.nverts; ++i) {
        const Vertex& v = object.verts[i];
        double r = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z) / 65536;
        if (r > 0.87) return "vertex " + std::to_string(i) + " lies outside radius 0.87";
    }
    for (Fixed distance : {57344, 98304, 262144}) {
        for (int azimuth = 3; azimuth < 1024; azimuth += 97 * kThin) {
            for (int elevation = -250; elevation <= 250; elevation += 71) {
                ImportDrawn::Eye(azimuth, elevation, distance);
                std::string view = " (azimuth " + std::to_string(azimuth) + ", elevation " +
                                   std::to_string(elevation) + ", distance " +
                                   std::to_string(distance / 65536.0) + ")";
                Vec eye = {pos[0] / 65536.0, pos[1] / 65536.0, pos[2] / 65536.0};
                std::vector<Pixel> corners;
                for (int i = 0; i < object.nverts; ++i) corners.push_back(Project(object.verts[i]));
                std::vector<Pixel> hull = Hull(corners);
                Outline outline = OutlineOf(hull);
                std::vector<std::uint8_t> corner_row(MAXY);
                for (Pixel v : hull)
                    if (v.y >= 0 && v.y < MAXY) corner_row[static_cast<int>(v.y)] = true;

                // With the eye as near as it comes, a corner may lie a hundredth from it, and
                // the products of the culling and the projection, rounded to 8 fraction bits,
                // decide a face seen nearly edge-on either way: a sliver of it may go missing.
                const double margin = distance < 65536 ? 8.0 : 1.0;
                std::vector<std::uint8_t> flat = d.Frame(FLAT);
                double left = MAXX, right = 0, top = MAXY, bottom = 0;
                for (Pixel v : hull) {
                    left = std::min(left, v.x), right = std::max(right, v.x);
                    top = std::min(top, v.y), bottom = std::max(bottom, v.y);
                }
                for (int y = 0; y < MAXY; ++y)
                    for (int x = 0; x < MAXX; ++x) {
                        bool drawn = flat[y * MAXX + x];
                        auto where = [&] {
                            return " at " + std::to_string(x) + "," + std::to_string(y) + view;
                        };
                        if (x + 1 < left || x > right || y + 1 < top || y > bottom) {
                            if (drawn && !corner_row[y])
                                return Keep("drawn outside the outline" + where());
                            continue;
                        }
                        // A pixel stands for its square. The scan conversion takes each edge from
                        // its upper corner without correcting for the corner's fraction of a row,
                        // so row y shows the outline somewhere between y and y + 1: a drawn pixel
                        // must touch the outline, and one whose square lies deep inside must be
                        // drawn. In the row of a corner an edge may run on past it by up to a
                        // row, before the next edge takes over in the row below.
                        const Pixel square[4] = {{x + 0.0, y + 0.0},
                                                 {x + 1.0, y + 0.0},
                                                 {x + 0.0, y + 1.0},
                                                 {x + 1.0, y + 1.0}};
                        double in = 1e9, out = 1e9;
                        for (Pixel c : square) {
                            double depth = Depth(outline, c);
                            in = std::min(in, depth);
                            if (depth >= 0) out = 0;
                        }
                        if (drawn && out > 0) {
                            // Only for the few drawn pixels outside: the exact distance.
                            for (Pixel c : square) out = std::min(out, -Inside(outline, c));
                            for (Pixel v : hull) {
                                double dx = std::max({x - v.x, 0.0, v.x - x - 1});
                                double dy = std::max({y - v.y, 0.0, v.y - y - 1});
                                out = std::min(out, std::sqrt(dx * dx + dy * dy));
                            }
                        }
                        if (!drawn && in >= margin) return Keep("a hole" + where());
                        if (drawn && out > margin - 0.95 && !corner_row[y])
                            return Keep("drawn outside the outline" + where());
                        if (!drawn) continue;
                        int face = Screen::At(x, y) - 1;
                        if (face < 0 || face >= object.npolys) return "no face's colour" + where();
                        const Polygon& p = object.polys[face];
                        Vec n = {p.nx / 65536.0, p.ny / 65536.0, p.nz / 65536.0};
                        // Clearly behind: the culling's products round by a few hundredths.
                        if (Dot(n, Minus(eye, Of(*p.corner[0]))) < -0.05)
                            return "face " + std::to_string(face) + " seen from behind" + where();
                    }
                for (int method : {LIT, GOURAUD, GOURAUD_GREY, PHONG, PHONG_GREY})
                    if (d.Frame(method) != flat)
                        return "method " + std::to_string(method) +
                               " covers other pixels than the flat colours" + view;
                // The texture mapper leaves out pixels whose texture coordinate is 0, along the
                // edges from corner 0 of a face, and where an edge runs on past its corner the
                // coordinates leave the texture; nothing more.
                std::vector<std::uint8_t> textured = d.Frame(TEXTURE);
                for (int y = 0; y < MAXY; ++y)
                    for (int x = 0; x < MAXX; ++x) {
                        std::size_t i = y * MAXX + x;
                        if (textured[i] && !flat[i])
                            return "texture drawn outside the faces" + view;
                        if (textured[i] || !flat[i] || corner_row[y]) continue;
                        double nearest = 1e9;
                        Pixel q{x + 0.5, y + 0.5};
                        for (int f = 0; f < object.npolys; ++f) {
                            const Polygon& p = object.polys[f];
                            Pixel c0 = Project(*p.corner[0]);
                            nearest = std::min({nearest, ToSegment(q, c0, Project(*p.corner[1])),
                                                ToSegment(q, c0, Project(*p.corner[2]))});
                        }
                        if (nearest > 1.5)
                            return "a texture hole at " + std::to_string(x) + "," +
                                   std::to_string(y) + view;
                    }
            }
        }
    }
    return "";
}

TEST_F(ImportDrawn, EveryFixtureDrawsClosedInEveryMethod) {
    for (const Fixture& fx : Fixtures()) {
        std::string in = Write(fx.file, fx.text), out = Dir() + "/" + fx.file + ".drawn";
        ASSERT_EQ(Import({in, out}).status, 0) << fx.name;
        Load(out);
        ASSERT_EQ(object.npolys, fx.faces) << fx.name;
        EXPECT_EQ(CheckFrames(*this), "") << fx.name;
    }
}

TEST_F(ImportDrawn, TheCheckFindsFaultsOfTheKindItIsFor) {
    // The cube with one face wound the other way has a hole where it was; with its normal
    // turned inwards as well, it would show where it is seen from behind.
    std::string in = Write("cube-check.obj", Obj(Cube())), out = Dir() + "/cube-check";
    ASSERT_EQ(Import({in, out}).status, 0);
    for (bool normal : {false, true}) {
        Load(out);
        Polygon& p = object.polys[2];
        std::swap(p.corner[1], p.corner[2]);
        if (normal) p.nx = neg(p.nx), p.ny = neg(p.ny), p.nz = neg(p.nz);
        std::string fault = CheckFrames(*this);
        if (normal)
            EXPECT_EQ(fault, "face 2: the normal points inwards");
        else
            EXPECT_NE(fault.find("a hole"), std::string::npos) << fault;
    }
}

// The program itself, headless, through all seven methods: no sanitizer report, and in every
// frame each row of the solid is one run. (Columns need not be: an edge starts at its corner's
// x whatever the corner's fraction of a row, so a corner's last rows may step sideways.)
TEST(ImportedRun, AllMethodsInTheProgram) {
    std::string dir = AssetDir("imported-run");
    // Texture 20 a plain colour, the background 34 another, in two files whose backgrounds
    // differ: a pixel that is the same in the runs on both is the solid's.
    for (std::uint8_t plain : {254, 255}) {
        std::uint8_t palette[texture_file::PALETTE_SIZE];
        for (int i = 0; i < texture_file::PALETTE_SIZE; ++i) palette[i] = i % 64;
        auto record = [](std::uint8_t value) {
            const std::vector<std::uint8_t> pixels(64 * 64, value);
            return texture_file::Record(64, 64, pixels.data(), pixels.size());
        };
        // 35 entries: the texture's record in all but the background's, 34.
        std::vector<texture_file::Bytes> records(34, record(kTexel));
        records.push_back(record(plain));
        std::vector<std::uint8_t> gfx;
        ASSERT_TRUE(texture_file::Layout(palette, records, records.size(), &gfx));
        std::ofstream(dir + "/plain" + std::to_string(plain), std::ios::binary)
            .write(reinterpret_cast<const char*>(gfx.data()),
                   static_cast<std::streamsize>(gfx.size()));
    }

    for (const Fixture& fx : Fixtures()) {
        std::string in = Write(fx.file, fx.text);
        ASSERT_EQ(Import({in, dir + "/model"}).status, 0) << fx.name;
        // Each method for 12 passes, the eye turning: texture, lit, Gouraud, grey Gouraud,
        // Phong, grey Phong, flat.
        for (const char* plain : {"254", "255"}) {
            std::filesystem::remove_all(dir + "/frames" + plain);
            Outcome r =
                RunProgram(dir, {"model", std::string("plain") + plain},
                           {{"PLOVIK_KEYS", "12:TAB 24:TAB 36:TAB 48:TAB 60:TAB 72:TAB 84:ESC"},
                            {"PLOVIK_DUMP", std::string("frames") + plain + "/%02d.png"}});
            ASSERT_EQ(r.status, 0) << fx.name << ": " << r.err;
        }
        for (int n = 1; n < 84; ++n) {
            std::string name = std::string(n < 10 ? "/0" : "/") + std::to_string(n) + ".png";
            IndexedPng a, b;
            ASSERT_TRUE(ReadIndexedPng(dir + "/frames254" + name, &a));
            ASSERT_TRUE(ReadIndexedPng(dir + "/frames255" + name, &b));
            int method = n < 12 ? TEXTURE : (n / 12 + 1) % METHODS;
            auto object_at = [&](int x, int y) {
                std::uint8_t u = a.pixels[y * a.width + x], v = b.pixels[y * b.width + x];
                // The grey methods have a black background; so has the flat one where the
                // screen was cleared and nothing restored yet.
                if (method == GOURAUD_GREY || method == PHONG_GREY) return u != 0;
                return u == v && !(method == FLAT && u == 0);
            };
            int count = 0;
            for (int y = 0; y < a.height; ++y) {
                // A row of a face is one run, and faces that share an edge meet without a gap.
                int runs = 0, last = -10;
                for (int x = 0; x < a.width; ++x) {
                    if (!object_at(x, y)) continue;
                    ++count;
                    // The texture mapper's own one-pixel gaps along the edges from corner 0.
                    bool joined = x == last + 1 || (method == TEXTURE && x == last + 2);
                    if (!joined) ++runs;
                    last = x;
                }
                // Grey Phong colours wrap round where interpolated normals are far from unit
                // length, and may come out as the background's 0.
                if (method == PHONG_GREY) continue;
                ASSERT_LE(runs, 1) << fx.name << ": frame " << n << " (method " << method
                                   << ") has a hole in row " << y;
            }
            EXPECT_GT(count, 300) << fx.name << ": frame " << n << " shows too little";
        }
    }
}

// --- The core on small cases -----------------------------------------------------------------

using importmesh::Point;

importmesh::Solid Convert(const std::vector<Point>& points,
                          const std::vector<std::vector<std::uint32_t>>& polygons,
                          importmesh::Summary* summary) {
    importmesh::Mesh mesh{points, polygons};
    return importmesh::Convert(mesh, summary);
}

importmesh::Solid Convert(const Model& m, importmesh::Summary* summary) {
    std::vector<Point> points;
    std::vector<std::vector<std::uint32_t>> polygons;
    for (const auto& p : m.v) points.push_back({p[0], p[1], p[2]});
    for (const auto& f : m.f) polygons.push_back({f.begin(), f.end()});
    return Convert(points, polygons, summary);
}

TEST(ImportCore, CornersInGridOrderClockwiseFromOutside) {
    // One square in the z = 0 plane, counter-clockwise seen from +z, and one triangle.
    importmesh::Summary s;
    auto solid =
        Convert({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 1, 2}}, &s);
    ASSERT_EQ(solid.faces.size(), 2u);
    for (const auto& f : solid.faces) {
        EXPECT_NEAR(f.normal.z, 1.0, 1e-12);
        // Going around 0 -> 1 -> 3 -> 2 turns clockwise seen from +z (the outside).
        const Point& a = solid.verts[f.corner[0]];
        const Point& b = solid.verts[f.corner[1]];
        const Point& c = solid.verts[f.corner[3]];
        EXPECT_LT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0);
    }
    const auto& quad = solid.faces[0].corner;
    EXPECT_NE(quad[2], quad[3]);
    // The triangle doubles one corner, at 2 and 3, so its last edge has no length.
    const auto& tri = solid.faces[1].corner;
    EXPECT_EQ(tri[2], tri[3]);
    EXPECT_NE(tri[0], tri[1]);
    EXPECT_NE(tri[1], tri[2]);
    EXPECT_EQ(s.quads, 1);
    EXPECT_EQ(s.triangles, 1);
}

TEST(ImportCore, SplitsWhereTheScanConversionNeedsIt) {
    const struct {
        const char* what;
        std::vector<Point> points;
        std::vector<std::uint32_t> polygon;
        int faces, quads;
    } cases[] = {
        {"flat convex quad", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}, 1, 1},
        {"three corners on a line",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}},
         {0, 1, 2, 3},
         1,
         1},
        {"arrowhead", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1.4, 0.6, 0}}, {0, 1, 2, 3}, 2, 0},
        {"bent quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}, {0, 1, 2, 3}, 2, 0},
        {"a little bent", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.0005}, {0, 1, 0}}, {0, 1, 2, 3}, 1, 1},
        {"pentagon",
         {{1, 0, 0},
          {0.309, 0.951, 0},
          {-0.809, 0.588, 0},
          {-0.809, -0.588, 0},
          {0.309, -0.951, 0}},
         {0, 1, 2, 3, 4},
         2,
         1},
        {"L-shaped hexagon",
         {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}},
         {0, 1, 2, 3, 4, 5},
         4,
         0},
    };
    for (const auto& c : cases) {
        importmesh::Summary s;
        auto solid = Convert(c.points, {c.polygon}, &s);
        EXPECT_EQ(static_cast<int>(solid.faces.size()), c.faces) << c.what;
        EXPECT_EQ(s.quads, c.quads) << c.what;
        EXPECT_EQ(s.split, c.faces > 1 ? 1 : 0) << c.what;
        // The pieces cover the polygon once: their areas add up to its area, all facing +z.
        double area = 0;
        for (const auto& f : solid.faces) {
            EXPECT_GT(f.normal.z, 0.5) << c.what;
            const int ring[4] = {f.corner[0], f.corner[1], f.corner[3], f.corner[2]};
            for (int k = 0; k < 4; ++k) {
                const Point& a = solid.verts[ring[k]];
                const Point& b = solid.verts[ring[(k + 1) % 4]];
                area -= (a.x * b.y - b.x * a.y) / 2; // clockwise: negative shoelace
            }
        }
        double whole = 0;
        std::size_t n = c.polygon.size();
        double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9}, reach = 0;
        for (const Point& p : c.points) {
            double q[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min(lo[k], q[k]), hi[k] = std::max(hi[k], q[k]);
        }
        for (const Point& p : c.points)
            reach = std::max(reach, std::hypot(p.x - (lo[0] + hi[0]) / 2, p.y - (lo[1] + hi[1]) / 2,
                                               p.z - (lo[2] + hi[2]) / 2));
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = c.points[c.polygon[i]];
            const Point& b = c.points[c.polygon[(i + 1) % n]];
            whole += (a.x * b.y - b.x * a.y) / 2;
        }
        double scale = (importmesh::kRadius - 1.0 / 65536) / reach;
        if (std::string(c.what).find("bent") == std::string::npos) {
            EXPECT_NEAR(area, whole * scale * scale, 1e-3) << c.what;
        }
    }
}

TEST(ImportCore, ABentQuadFoldsOutwards) {
    // The corner pulled up lies above the plane of the other three: the fold must run along the
    // diagonal that leaves it a ridge, not a valley.
    importmesh::Summary s;
    auto solid = Convert({{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}, {{0, 1, 2, 3}}, &s);
    ASSERT_EQ(solid.faces.size(), 2u);
    for (const auto& f : solid.faces)
        for (const Point& v : solid.verts) {
            const Point& a = solid.verts[f.corner[0]];
            double off =
                (v.x - a.x) * f.normal.x + (v.y - a.y) * f.normal.y + (v.z - a.z) * f.normal.z;
            EXPECT_LE(off, 1e-9);
        }
}

TEST(ImportCore, WeldsWithinOneStepAndPlacesOnTheGrid) {
    // Scaled into the sphere, the model is 0.86 / sqrt(3) wide per unit; 1e-6 units is far less
    // than one step of 1/65536, 1e-3 far more.
    const double kUnit = importmesh::kRadius / std::sqrt(3.0);
    const struct {
        double offset;
        int verts;
    } cases[] = {{0, 4}, {1e-6, 4}, {0.5 / 65536 / kUnit, 4}, {1e-3, 5}};
    for (const auto& c : cases) {
        importmesh::Summary s;
        std::vector<Point> points = {
            {-1, -1, -1}, {1, -1, -1}, {1, 1, 1}, {-1, 1, 1}, {1 + c.offset, -1, -1}};
        auto solid = Convert(points, {{0, 1, 2, 3}, {0, 4, 2}}, &s);
        EXPECT_EQ(static_cast<int>(solid.verts.size()), c.verts) << c.offset;
        for (const Point& v : solid.verts) {
            for (double q : {v.x, v.y, v.z})
                EXPECT_EQ(q * 65536, std::floor(q * 65536)) << c.offset;
            EXPECT_LE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), importmesh::kRadius)
                << c.offset;
        }
    }
}

TEST(ImportCore, TheFileReadsBackExactly) {
    std::vector<Point> points;
    std::vector<std::vector<std::uint32_t>> polygons;
    Model m = HexagonalPrism();
    for (const auto& p : m.v) points.push_back({p[0] * 1000 + 3, p[1] * 1000 - 7, p[2] * 1000});
    for (const auto& f : m.f) polygons.push_back({f.begin(), f.end()});
    importmesh::Summary s;
    auto solid = Convert(points, polygons, &s);
    // A line break in a comment must not let its digits be read.
    std::string text = importmesh::Format(solid, {"from a\n12 34 file"});
    std::FILE* file = StreamOf(text);
    Init(file);
    std::fclose(file);
    ASSERT_EQ(object.nverts, static_cast<int>(solid.verts.size()));
    ASSERT_EQ(object.npolys, static_cast<int>(solid.faces.size()));
    double farthest = 0;
    for (int i = 0; i < object.nverts; ++i) {
        EXPECT_EQ(object.verts[i].x, solid.verts[i].x * 65536);
        EXPECT_EQ(object.verts[i].y, solid.verts[i].y * 65536);
        EXPECT_EQ(object.verts[i].z, solid.verts[i].z * 65536);
        const Point& v = solid.verts[i];
        farthest = std::max(farthest, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
    // Centred and scaled: the farthest corner on the radius, less a step at most.
    EXPECT_NEAR(farthest, importmesh::kRadius, 2.0 / 65536);
    for (int i = 0; i < object.npolys; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(object.polys[i].corner[k], &object.verts[solid.faces[i].corner[k]]);
    UnInit();
}

TEST(ImportCore, ConvexOrNot) {
    const struct {
        const char* what;
        Model model;
        bool convex;
    } cases[] = {
        {"cube", Cube(), true},
        {"octahedron", Octahedron(), true},
        {"hexagonal prism", HexagonalPrism(), true},
        {"cube inside out", InsideOut(), true},
        {"cube with a tent on top", CubeWithATent(0.3), true},
        {"cube with a dent", CubeWithATent(-0.3), false},
        {"cube with a dent too shallow to see", CubeWithATent(-1e-4), true},
        {"cube with a dent just deeper than that", CubeWithATent(-5e-3), false},
        {"two cubes side by side", TwoCubes(), false},
        {"cube finely cut, in single precision", FinelyCutCube(12), true},
    };
    for (const auto& c : cases) {
        importmesh::Summary s;
        Convert(c.model, &s);
        EXPECT_EQ(s.convex, c.convex) << c.what;
    }
}

TEST(ImportCore, EachFaceVotesOnceOnWhichWayTheModelRuns) {
    // A cube with one face written the wrong way round and repeated, as model files sometimes
    // have it (one of assimp's test boxes runs a single face round its outline 234 times): the
    // other five say which way the model runs, and only that face is left facing inwards.
    Model wrong = Cube();
    std::vector<int> reversed(wrong.f[0].rbegin(), wrong.f[0].rend());
    Model repeated = wrong, wound = wrong;
    repeated.f.erase(repeated.f.begin());
    wound.f.erase(wound.f.begin());
    std::vector<int> round_and_round;
    for (int k = 0; k < 10; ++k) {
        repeated.f.push_back(reversed);
        round_and_round.insert(round_and_round.end(), reversed.begin(), reversed.end());
    }
    wound.f.push_back(round_and_round);
    const struct {
        const char* what;
        Model model;
        bool inside_out;
        int outward; // faces facing away from the centre, after any turning
    } cases[] = {
        {"one face wrong, written ten times", repeated, false, 5},
        {"one face wrong, run round ten times", wound, false, 5},
        {"every face wrong", InsideOut(), true, 6},
    };
    for (const auto& c : cases) {
        importmesh::Summary s;
        auto solid = Convert(c.model, &s);
        EXPECT_EQ(s.inside_out, c.inside_out) << c.what;
        int outward = 0;
        for (const auto& f : solid.faces) {
            const Point& a = solid.verts[f.corner[0]];
            outward += a.x * f.normal.x + a.y * f.normal.y + a.z * f.normal.z > 0;
        }
        EXPECT_EQ(outward, c.outward) << c.what;
    }
}

} // namespace

#endif
