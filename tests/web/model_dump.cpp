// Prints the object as the loader leaves it and the sine table, one number a line in hex, so that
// two builds of the loader (this machine's and the browser's) can be compared bit for bit: the
// loader is the one place that uses floating point, and every frame depends on what it made.
//   model_dump OBJECT_FILE...
#include <cstdio>

#include "render/vector.h"

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        std::FILE* file = std::fopen(argv[a], "rb");
        if (!file) {
            std::fprintf(stderr, "model_dump: cannot open %s\n", argv[a]);
            return 1;
        }
        Init(file);
        std::fclose(file);
        std::printf("object %s: %d faces, %d vertices\n", argv[a], object.npolys, object.nverts);
        for (std::int32_t i = 0; i < object.nverts; ++i) {
            const Vertex& v = object.verts[i];
            std::printf("vertex %d %08x %08x %08x normal %08x %08x %08x\n", i, v.x, v.y, v.z, v.nx,
                        v.ny, v.nz);
        }
        for (std::int32_t i = 0; i < object.npolys; ++i) {
            const Polygon& p = object.polys[i];
            std::printf("face %d normal %08x %08x %08x corners", i, p.nx, p.ny, p.nz);
            for (const Vertex* c : p.corner) std::printf(" %d", static_cast<int>(c - object.verts));
            std::printf("\n");
        }
        UnInit();
    }
    for (int i = 0; i < 1024; ++i) std::printf("sin %d %08x\n", i, sint[i]);
    return 0;
}
