// Models nobody on this project made: every model of Debian's assimp-testmodels that
// plovik-import takes (spiders, ducks, teapots, heads, engines; most of them not convex, many
// with neighbouring corners of very different normals), drawn in all seven methods, from eyes
// all around, as near as the keys bring the eye and farther, on both screens. No frame may end
// the program, and what the drawn-fixture checks of import_test.cpp ask of convex solids holds
// where it does not need convexity: nothing drawn outside the outline, only faces turned to the
// eye show, every method covers the pixels of the flat colours, the texture none beyond them.
#ifdef PLOVIK_IMPORT

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/loop.h"
#include "render/bitmap.h"
#include "render/method.h"
#include "tests/support/canvas.h"
#include "tests/support/methods.h"
#include "tests/support/program.h"
#include "tests/support/run.h"

using namespace render;
using namespace display;
namespace fs = std::filesystem;

namespace {

const fs::path kPackage = "/usr/share/assimp/models";

// Under the sanitizers, which look for faults of another kind and run many times slower, every
// eighth model from every third eye.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSample = 8, kThin = 3;
constexpr int kSeconds = 300; // for one import
#else
constexpr int kSample = 1, kThin = 1;
constexpr int kSeconds = 60;
#endif
// ctest runs the shards side by side.
constexpr int kShards = 8;

// Every file of the package (models, their textures and the rest: the importer says which are
// models), in a fixed order, and under the sanitizers the sample of them.
std::vector<fs::path> Candidates() {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(kPackage, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::vector<fs::path> sample;
    for (std::size_t i = 0; i < files.size(); i += kSample) sample.push_back(files[i]);
    return sample;
}

std::string Hex(std::uint64_t v) {
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
}

// What names a file's version: its path, size and time of change.
std::string Version(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return path.string();
    return path.string() + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The object file plovik-import makes of a model; "" when it refuses the model or takes longer
// than kSeconds. Kept in the build tree between runs, under a name that changes with the model
// and with the tool.
std::string Imported(const fs::path& model) {
    const fs::path cache = fs::path(PLOVIK_ASSETS).parent_path() / "package-models";
    fs::create_directories(cache);
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : Version(model) + "|" + Version(PLOVIK_IMPORT)) {
        h ^= c;
        h *= 1099511628211ull;
    }
    const std::string key = Hex(h), object = (cache / (key + ".o")).string();
    const std::string refused = (cache / (key + ".refused")).string();
    if (fs::exists(object)) return object;
    if (fs::exists(refused)) return "";
    // Both tests of a shard may import a model at once: each into a file of its own.
    const std::string mine = key + "." + std::to_string(getpid());
    const std::string part = (cache / (mine + ".part")).string();
    // The tool reads the model in a process of its own, with limits of memory and time; the
    // timeout is for the tool itself.
    const Outcome r =
        RunCommand("timeout -k 5 " + std::to_string(kSeconds) + " " + Quote(PLOVIK_IMPORT) + " " +
                       Quote(model.string()) + " " + Quote(part),
                   cache.string(), mine);
    fs::remove(cache / (mine + ".out"));
    fs::remove(cache / (mine + ".err"));
    if (r.status == 0 && fs::exists(part)) {
        fs::rename(part, object);
        return object;
    }
    fs::remove(part);
    if (std::FILE* f = std::fopen(part.c_str(), "w")) {
        std::fprintf(f, "status %d\n%s", r.status, r.err.c_str());
        std::fclose(f);
        fs::rename(part, refused);
    }
    return "";
}

// --- Frames in this process --------------------------------------------------------------------

struct Pixel {
    double x, y;
};

// Where the program puts a vertex, in its own arithmetic: near the eye the rounding of the
// products moves a corner by many pixels, and past what fd can hold it saturates.
Pixel Projected(const Vertex& v) {
    Vector t = {sub(v.x, pos[0]), sub(v.y, pos[1]), sub(v.z, pos[2])};
    const Fixed X = dot(t, view[0]), Y = dot(t, view[1]), Z = dot(t, view[2]);
    const Fixed px = imul(MAXX / 2, add(imul(199, fd(X, Z) >> 8), 65536));
    const Fixed py = imul(MAXY / 2, sub(65536, fd(Y, Z)));
    return {px / 65536.0, py / 65536.0};
}

// The convex hull of the points, in order around it.
std::vector<Pixel> HullOf(std::vector<Pixel> p) {
    if (p.size() < 3) return p;
    std::sort(p.begin(), p.end(),
              [](Pixel a, Pixel b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto turn = [](Pixel o, Pixel a, Pixel b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Pixel> lower, upper;
    for (Pixel q : p) {
        while (lower.size() >= 2 && turn(lower[lower.size() - 2], lower.back(), q) <= 0)
            lower.pop_back();
        lower.push_back(q);
    }
    for (auto q = p.rbegin(); q != p.rend(); ++q) {
        while (upper.size() >= 2 && turn(upper[upper.size() - 2], upper.back(), *q) <= 0)
            upper.pop_back();
        upper.push_back(*q);
    }
    lower.pop_back();
    upper.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

// The columns that the hull covers between heights top and bottom: [from, to], empty when
// from > to. Each edge is cut to the band and its ends taken.
void BandOf(const std::vector<Pixel>& hull, double top, double bottom, double& from, double& to) {
    from = 1e18, to = -1e18;
    auto take = [&](double x) { from = std::min(from, x), to = std::max(to, x); };
    for (std::size_t i = 0; i < hull.size(); ++i) {
        Pixel a = hull[i], b = hull[(i + 1) % hull.size()];
        if (a.y > b.y) std::swap(a, b);
        if (b.y < top || a.y > bottom) continue;
        if (a.y == b.y) {
            take(a.x), take(b.x);
            continue;
        }
        for (double y : {std::max(a.y, top), std::min(b.y, bottom)})
            take(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
    }
}

struct Drawing {
    std::uint8_t texture[BITMAP_SIZE];

    Drawing() {
        std::memset(texture, 0, sizeof texture);
        texture[0] = texture[4] = 64;
        std::memset(texture + 8, 200, 4096);
    }

    // The pixels one frame in a method draws: the frame on a screen and background of 0 and
    // again of 255; a pixel is drawn unless it shows 0 in the first and 255 in the second. The
    // screen keeps the frame on 0. Every method has the colours TAB gives it, but the flat one
    // colours its faces 1, 2, ... so that a pixel names its face.
    std::vector<std::uint8_t> Frame(int method) {
        static const auto settings = TabCycle();
        mode = static_cast<std::int8_t>(method);
        color = method == FLAT ? 1 : settings[method].color;
        GOURAUD_COLORS = settings[method].shades;
        const std::size_t size = static_cast<std::size_t>(MAXX) * MAXY;
        std::vector<std::uint8_t> first(size), drawn(size);
        for (std::uint8_t plain : {0, 255}) {
            std::memset(screen, plain, size);
            std::memset(background, plain, size);
            Refresh(texture);
            if (plain == 0) std::memcpy(first.data(), screen, size);
        }
        for (std::size_t i = 0; i < size; ++i) drawn[i] = first[i] != 0 || screen[i] != 255;
        std::memcpy(screen, first.data(), size);
        return drawn;
    }
};

// The eyes: ten directions spread over the sphere at each of four distances: the nearest the
// keys allow (24 presses of the full stop from the start's 2.0), the one after it, the start's
// 2.0 and 6.0.
struct EyeAt {
    std::int32_t azimuth, elevation;
    Fixed distance;
};

std::vector<EyeAt> Eyes() {
    std::vector<EyeAt> eyes;
    int n = 0;
    for (Fixed distance : {57344, 60416, 131072, 393216})
        for (int k = 0; k < 10; ++k, ++n)
            if (n % kThin == 0)
                eyes.push_back(
                    {(37 + 389 * k + 101 * (distance >> 12)) & 1023, -250 + 55 * k, distance});
    return eyes;
}

std::string Where(const EyeAt& e) {
    return " (" + std::to_string(MAXX) + " x " + std::to_string(MAXY) + ", azimuth " +
           std::to_string(e.azimuth) + ", elevation " + std::to_string(e.elevation) +
           ", distance " + std::to_string(e.distance / 65536.0) + ")";
}

// A fault found, with the frame it showed kept as a picture for a look, in greys.
std::string Keep(const std::string& fault, const std::string& picture) {
    SetGreyPalette();
    host::dump_png(picture);
    return fault + "; the frame is in " + picture;
}

// Every method from every eye on the screen that is set up: the first fault, or "".
std::string CheckFrames(Drawing& d, const std::string& picture) {
    for (int i = 0; i < object.nverts; ++i) {
        const Vertex& v = object.verts[i];
        const double r = std::hypot(double(v.x), double(v.y), double(v.z)) / 65536;
        if (r > 0.87) return "vertex " + std::to_string(i) + " lies outside radius 0.87";
    }
    for (int i = 0; i < object.npolys; ++i) {
        const Polygon& p = object.polys[i];
        if (std::fabs(std::hypot(double(p.nx), double(p.ny), double(p.nz)) / 65536 - 1) > 1e-4)
            return "face " + std::to_string(i) + ": normal not unit";
    }
    light[0] = 37837;
    light[1] = -37837;
    light[2] = 37837;
    for (const EyeAt& e : Eyes()) {
        app::eye.x = e.azimuth;
        app::eye.z = e.elevation;
        app::eye.dx = app::eye.dz = 0;
        app::eye.radius = e.distance;
        app::EyeUpdate();
        const std::string view = Where(e);
        std::vector<std::uint8_t> drawn[METHODS];
        for (int m = 0; m < METHODS; ++m) {
            if (m == FLAT) continue; // last, so that the screen keeps its face colours
            try {
                Survive survive;
                drawn[m] = d.Frame(m);
            } catch (const Ended&) {
                return "method " + std::to_string(m) + " ends the program" + view;
            }
        }
        try {
            Survive survive;
            drawn[FLAT] = d.Frame(FLAT);
        } catch (const Ended&) {
            return "method 0 ends the program" + view;
        }
        const std::vector<std::uint8_t>& flat = drawn[FLAT];
        for (int m : {LIT, GOURAUD, GOURAUD_GREY, PHONG, PHONG_GREY})
            if (drawn[m] != flat)
                return Keep("method " + std::to_string(m) +
                                " covers other pixels than the flat colours" + view,
                            picture);
        for (std::size_t i = 0; i < flat.size(); ++i)
            if (drawn[TEXTURE][i] && !flat[i])
                return Keep("texture drawn outside the faces" + view, picture);

        // Every face is drawn inside the hull of its projected corners, give or take a row: an
        // edge starts at its corner's x whatever the corner's fraction of a row, so a row shows
        // the outline somewhere between its top and bottom, and an edge may run on past its far
        // corner for up to a row before the next takes over. So the hull is that of the faces
        // turned to the eye with their edges drawn on by a row at both ends. With the eye as
        // near as it comes, the rounding of the products moves a corner by a few pixels more.
        // (A run on by less than the margin needs no point of its own.)
        const double margin = e.distance < 65536 ? 8.0 : 1.0;
        std::vector<Pixel> at(object.nverts), points;
        std::vector<bool> taken(object.nverts);
        for (int i = 0; i < object.nverts; ++i) at[i] = Projected(object.verts[i]);
        for (int f = 0; f < object.npolys; ++f) {
            const Polygon& p = object.polys[f];
            const Vertex& c = *p.corner[0];
            const Vector t = {sub(c.x, pos[0]), sub(c.y, pos[1]), sub(c.z, pos[2])};
            const Vector n = {p.nx, p.ny, p.nz};
            if (dot(t, n) >= -13) continue;
            const int ring[4] = {0, 1, 3, 2};
            for (int k = 0; k < 4; ++k) {
                const std::ptrdiff_t i = p.corner[ring[k]] - object.verts;
                const std::ptrdiff_t j = p.corner[ring[(k + 1) % 4]] - object.verts;
                if (!taken[i]) points.push_back(at[i]), taken[i] = true;
                const Pixel a = at[i], b = at[j];
                const double rows = std::max(std::fabs(b.y - a.y), 1.0);
                const Pixel on = {(b.x - a.x) / rows, (b.y - a.y) / rows};
                if (std::fabs(on.x) < margin) continue;
                points.push_back({a.x - on.x, a.y - on.y});
                points.push_back({b.x + on.x, b.y + on.y});
            }
        }
        const std::vector<Pixel> hull = HullOf(points);
        for (int y = 0; y < MAXY; ++y) {
            double from, to;
            BandOf(hull, y - 1 - margin, y + 2 + margin, from, to);
            for (int x = 0; x < MAXX; ++x)
                if (flat[y * MAXX + x] && (x + 1 < from - margin || x > to + margin))
                    return Keep("drawn outside the outline at " + std::to_string(x) + "," +
                                    std::to_string(y) + view,
                                picture);
        }
        // A pixel of the flat colours names its face, while the faces are fewer than the
        // colours: that face is turned to the eye (beyond the few hundredths by which the
        // culling's products round).
        if (object.npolys > 255) continue;
        for (int y = 0; y < MAXY; ++y)
            for (int x = 0; x < MAXX; ++x) {
                if (!flat[y * MAXX + x]) continue;
                const int face = Screen::At(x, y) - 1;
                if (face < 0 || face >= object.npolys)
                    return "no face's colour at " + std::to_string(x) + "," + std::to_string(y) +
                           view;
                const Polygon& p = object.polys[face];
                const Vertex& c = *p.corner[0];
                const double facing = (double(pos[0]) - c.x) * p.nx +
                                      (double(pos[1]) - c.y) * p.ny + (double(pos[2]) - c.z) * p.nz;
                if (facing / 65536.0 / 65536.0 < -0.05)
                    return "face " + std::to_string(face) + " seen from behind at " +
                           std::to_string(x) + "," + std::to_string(y) + view;
            }
    }
    return "";
}

// The models of one shard that the importer takes, with their object files.
struct Taken {
    fs::path model;
    std::string object;
};

// The shards share out the files by size, the largest first each to the shard that has least so
// far, so that the few large models do not meet in one.
std::vector<Taken> ShardOf(int shard) {
    std::vector<fs::path> all = Candidates();
    std::vector<std::uintmax_t> size(all.size());
    std::vector<std::size_t> order(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::error_code error;
        size[i] = fs::file_size(all[i], error);
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return size[a] > size[b]; });
    std::uintmax_t load[kShards] = {};
    std::vector<Taken> taken;
    for (std::size_t i : order) {
        const int to = static_cast<int>(std::min_element(load, load + kShards) - load);
        load[to] += size[i];
        if (to != shard) continue;
        std::string object = Imported(all[i]);
        if (!object.empty()) taken.push_back({all[i], object});
    }
    return taken;
}

std::string Relative(const fs::path& model) {
    return fs::relative(model, kPackage).string();
}

struct PackageModels : testing::TestWithParam<int> {
    void SetUp() override {
        if (!fs::is_directory(kPackage)) GTEST_SKIP() << "assimp-testmodels is not installed";
    }
};

TEST_P(PackageModels, EveryMethodFromEveryEyeOnBothScreens) {
    Drawing d;
    const std::string picture = TestDir("package-models") + "/fault.png";
    for (const Taken& t : ShardOf(GetParam())) {
        for (bool large : {false, true}) {
            if (large) setenv("GO32", "driver", 1);
            StartScreen();
            unsetenv("GO32");
            UnInit();
            SetUpHide();
            std::FILE* file = std::fopen(t.object.c_str(), "rb");
            ASSERT_NE(file, nullptr) << t.object;
            Init(file);
            std::fclose(file);
            const std::string fault = CheckFrames(d, picture);
            StopProgram();
            ASSERT_EQ(fault, "") << Relative(t.model) << " (" << t.object << ")";
        }
    }
}

// --- The program itself ------------------------------------------------------------------------

// Headless, on each screen: the eye brought as near as the keys allow and set turning faster,
// then every method in turn for 24 passes, then a little farther away again. The run must end
// on its ESC, with the statistics, not before.
TEST_P(PackageModels, TheProgramRunsToItsLastFrameInEveryMethod) {
    std::string keys;
    int pass = 1;
    auto press = [&](const std::string& key, int times) {
        for (int i = 0; i < times; ++i) keys += std::to_string(pass++) + ":" + key + " ";
    };
    press(".", 24);
    press("LEFT", 5);
    press("DOWN", 3);
    for (int m = 0; m < METHODS; ++m) {
        pass += 23;
        press("TAB", 1);
    }
    press(",", 6);
    pass += 10;
    press("ESC", 1);
    const std::string dir = AssetDir("package-models");
    for (const Taken& t : ShardOf(GetParam())) {
        fs::copy_file(t.object, dir + "/model", fs::copy_options::overwrite_existing);
        for (const char* go32 : {"", "driver"}) {
            const Outcome r = RunProgram(dir, {"model"}, {{"PLOVIK_KEYS", keys}, {"GO32", go32}});
            EXPECT_EQ(r.status, 0)
                << Relative(t.model) << (*go32 ? " at 640 x 480" : "") << ": " << r.out << r.err;
            EXPECT_TRUE(std::regex_search(r.out, kStatistics))
                << Relative(t.model) << (*go32 ? " at 640 x 480" : "") << ": " << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shard, PackageModels, testing::Range(0, kShards));

// --- Models larger than the eye's reach ----------------------------------------------------------

// The object file with every vertex moved k times as far from the centre, as the loader takes
// it: comment lines dropped, the counts, the vertices, then the faces as they stood.
std::string Enlarged(const std::string& path, double k) {
    std::istringstream in(Slurp(path));
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind('/', 0) != 0) text += line + "\n";
    std::istringstream items(text);
    long faces = 0, verts = 0;
    items >> faces >> verts;
    std::string out = std::to_string(faces) + "\n" + std::to_string(verts) + "\n";
    char number[40];
    for (long i = 0; i < 3 * verts; ++i) {
        double c = 0;
        items >> c;
        std::snprintf(number, sizeof number, "%.6f%c", c * k, i % 3 == 2 ? '\n' : ' ');
        out += number;
    }
    std::string rest;
    while (items >> line) rest += line + " ";
    return out + rest + "\n";
}

using PackageModelsLargerThanTheEyesReach = PackageModels;

// Three of the package's models blown up four times, so that the eye, at its start-up distance,
// lies inside them: faces turned to it reach past its plane (corners at depth 0) and past the
// horizon (texture rows whose w is 0 at a multiple of 16) within a few hundred passes, which
// ended the program before. The loader takes such files as they are, and the program must run
// on: 1500 passes in the texture method the program starts with, and 1500 in the flat one.
TEST_F(PackageModelsLargerThanTheEyesReach, TheProgramRunsToItsLastFrame) {
    const std::string dir = AssetDir("enlarged");
    const char* const models[] = {"OBJ/spider.obj", "Collada/duck.dae", "Collada/teapots.DAE"};
    for (int i = 0; i < (kSample > 1 ? 1 : 3); ++i) { // the spider alone under the sanitizers
        const char* name = models[i];
        const std::string object = Imported(kPackage / name);
        ASSERT_NE(object, "") << name << " is not imported";
        std::ofstream(dir + "/big") << Enlarged(object, 4);
        for (const char* keys : {"", "1:TAB 2:TAB 3:TAB 4:TAB 5:TAB 6:TAB"}) {
            const Outcome r =
                RunProgram(dir, {"big"}, {{"PLOVIK_KEYS", keys}, {"PLOVIK_FRAMES", "1500"}});
            EXPECT_EQ(r.status, 0)
                << name << (*keys ? " (flat)" : " (texture)") << ": " << r.out << r.err;
            EXPECT_TRUE(std::regex_search(r.out, kStatistics)) << name << ": " << r.out;
        }
    }
}

} // namespace

#endif
