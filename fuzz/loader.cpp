// The object file: any bytes through the loader. What it takes must be an object the frame can
// draw, with the vertex normals a search of every face would give.
#include <string>

#include "common.h"
#include "harness.h"
#include "render/object.h"
#include "tests/support/searched_normal.h"

using namespace render;

namespace fuzz {

int Loader(const std::uint8_t* data, std::size_t size) {
    Survive survive;
    std::FILE* file = Stream(data, size);
    try {
        Init(file);
        FUZZ_CHECK(object.npolys >= 0 && object.nverts >= 0, "negative counts taken");
        for (std::int32_t p = 0; p < object.npolys; ++p) {
            FUZZ_CHECK(object.polys[p].index == p, "face " + std::to_string(p) + " misnumbered");
            for (const Vertex* corner : object.polys[p].corner)
                FUZZ_CHECK(corner >= object.verts && corner < object.verts + object.nverts,
                           "face " + std::to_string(p) + " names no vertex of the object");
        }
        const bool small = std::int64_t{object.npolys} * object.nverts <= 1000000;
        for (std::int32_t i = 0; i < object.nverts; ++i) {
            const Vertex& v = object.verts[i];
            FUZZ_CHECK(v.stamp == 0, "vertex " + std::to_string(i) + " has a stamp");
            for (Fixed c : {v.nx, v.ny, v.nz})
                FUZZ_CHECK(c >= -65536 && c <= 65536,
                           "vertex " + std::to_string(i) + " normal longer than 1");
            if (!small) continue;
            Fixed n[3];
            SearchedNormal(&v, n);
            FUZZ_CHECK(n[0] == v.nx && n[1] == v.ny && n[2] == v.nz,
                       "vertex " + std::to_string(i) + " normal differs from the searched one");
        }
    } catch (const Ended&) {
        // refused: a normal end
    }
    std::fclose(file);
    UnInit();
    return 0;
}

} // namespace fuzz
