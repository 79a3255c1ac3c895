// plovik-import MODEL OUT: a model in any format the Open Asset Import Library reads, as an
// object file for the program.
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "files.h"
#include "importmesh.h"

// Under the leak checker: the asset library loses a little memory on some broken files (the
// STL reader's, when it gives up); that is its own, not this tool's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libassimp.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace {

const char* const kUsage = "usage: plovik-import [--max-faces N] MODEL OUT\n";

const char* const kHelp =
    "plovik-import: turns a model (Wavefront OBJ, STL, PLY, 3DS, glTF, and whatever else the\n"
    "Open Asset Import Library reads) into an object file for plovik.\n"
    "\n"
    "  plovik-import [--max-faces N] MODEL OUT\n"
    "\n"
    "Every face becomes a four-cornered face: a quad as it is, a triangle with a corner doubled.\n"
    "Quads that are not flat or not convex are split in two, larger polygons into quads and\n"
    "triangles; faces without area are dropped and points at the same place welded into one.\n"
    "The model is centred and scaled to fit a sphere of radius 0.86, the room the eye leaves\n"
    "it, and its faces taken as running counter-clockwise seen from outside (a model that\n"
    "runs the other way round is turned as a whole). The renderer has no depth buffer: convex\n"
    "models look right, others show their back parts through the front.\n"
    "\n"
    "  --max-faces N  refuse a model that makes more than N faces (default and most: 16777216,\n"
    "                 what the program's loader takes)\n"
    "  --help         this text\n"
    "\n"
    "Exit status 0 when OUT was written, 1 with a message otherwise.\n";

[[noreturn]] void Fail(const std::string& message) {
    cli::Fail("plovik-import", message);
}
[[noreturn]] void Usage(const std::string& message) {
    cli::Usage("plovik-import", message, kUsage);
}

// The asset library never returns from a PLY file whose header does not end, so such a file is
// refused before it is handed over: a PLY header ends with the line "end_header".
bool PlyHeaderEnds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line.rfind("ply", 0) != 0 || line.size() > 4) return true;
    while (std::getline(in, line))
        if (line == "end_header" || line == "end_header\r") return true;
    return false;
}

// The model's polygons; false with the library's reason when it cannot read the file.
bool ReadModel(const std::string& path, importmesh::Mesh* mesh, std::string* why) {
    if (!PlyHeaderEnds(path)) {
        *why = "its PLY header has no end_header line";
        return false;
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene) {
        *why = importer.GetErrorString();
        return false;
    }
    // A model without faces is said so, before the library's steps below call it broken.
    unsigned faces = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) faces += scene->mMeshes[m]->mNumFaces;
    if (faces == 0) return true;
    // Node transforms applied, so that every mesh stands where the model puts it. Corner
    // numbers and coordinates are checked when the faces are made.
    scene = importer.ApplyPostProcessing(aiProcess_PreTransformVertices);
    if (!scene) {
        *why = importer.GetErrorString();
        return false;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* part = scene->mMeshes[m];
        auto base = static_cast<std::uint32_t>(mesh->points.size());
        for (unsigned v = 0; v < part->mNumVertices; ++v) {
            const aiVector3D& p = part->mVertices[v];
            mesh->points.push_back({p.x, p.y, p.z});
        }
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            const aiFace& face = part->mFaces[f];
            std::vector<std::uint32_t> polygon;
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                polygon.push_back(base + face.mIndices[k]);
            mesh->polygons.push_back(std::move(polygon));
        }
    }
    return true;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::string error;
    if (!WriteAside(path, text.data(), text.size(), &error)) Fail(error);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    long long max_faces = importmesh::kLoaderLimit;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (options && (a == "--help" || a == "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--max-faces") {
            if (i + 1 == argc) Usage("--max-faces needs a number");
            char* end = nullptr;
            max_faces = std::strtoll(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i] || max_faces < 1 ||
                max_faces > importmesh::kLoaderLimit)
                Usage("--max-faces takes a number from 1 to " +
                      std::to_string(importmesh::kLoaderLimit) + ", not \"" + argv[i] + "\"");
        } else if (options && a.size() > 1 && a[0] == '-') {
            Usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) Usage(files.size() < 2 ? "MODEL and OUT are needed" : "too many files");
    const std::string& model = files[0];
    const std::string& out = files[1];

    importmesh::Mesh mesh;
    std::string why;
    if (!ReadModel(model, &mesh, &why))
        Fail("cannot read " + model + (why.empty() ? "" : ": " + why));
    importmesh::Summary summary;
    importmesh::Solid solid = importmesh::Convert(mesh, &summary);
    if (summary.polygons == 0) Fail(model + " has no faces");
    if (solid.faces.empty())
        Fail(model + " has no faces with an area (" + std::to_string(summary.dropped) +
             " dropped)");
    auto faces = static_cast<long long>(solid.faces.size());
    if (faces > max_faces)
        Fail(model + " makes " + std::to_string(faces) + " faces, more than " +
             (max_faces == importmesh::kLoaderLimit ? "the program's loader takes ("
                                                    : "--max-faces allows (") +
             std::to_string(max_faces) + ")");
    if (static_cast<long long>(solid.verts.size()) > importmesh::kLoaderLimit)
        Fail(model + " makes " + std::to_string(solid.verts.size()) +
             " vertices, more than the program's loader takes (" +
             std::to_string(importmesh::kLoaderLimit) + ")");

    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu faces (%d quads, %d triangles), %zu vertices; %d polygons read: %d split, "
                  "%d dropped, %d points welded%s",
                  solid.faces.size(), summary.quads, summary.triangles, solid.verts.size(),
                  summary.polygons, summary.split, summary.dropped, summary.welded,
                  summary.inside_out ? ", turned inside out" : "");
    WriteFile(out, importmesh::Format(solid, {"imported from " + model + " by plovik-import", line,
                                              "layout: face count, vertex count, the "
                                              "vertices, then the faces"}));
    std::printf("%s -> %s: %s\n", model.c_str(), out.c_str(), line);
    if (std::filesystem::path(out).filename().string().size() > 19)
        std::fprintf(stderr,
                     "plovik-import: note: the program takes file names of at most 19 "
                     "characters; rename %s before you start it\n",
                     out.c_str());
    return 0;
}
