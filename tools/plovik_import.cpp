// plovik-import MODEL [OUT]: a model in any format the Open Asset Import Library reads, as an
// object file for the program.
//
// The library is not made for files from anywhere: some make it ask for more memory than any
// machine has, never return, or crash. So the model is read in a process of its own, with a
// limit on its memory and on its time, and every way that process can end is told in one line.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "files.h"
#include "importmesh.h"

namespace {

const char* const kUsage =
    "usage: plovik-import [--max-faces N] [--max-memory MB] [--max-seconds S] MODEL [OUT]\n";

const char* const kHelp =
    "plovik-import: turns a model (Wavefront OBJ, STL, PLY, 3DS, glTF, and whatever else the\n"
    "Open Asset Import Library reads) into an object file for plovik.\n"
    "\n"
    "  plovik-import [--max-faces N] [--max-memory MB] [--max-seconds S] MODEL [OUT]\n"
    "\n"
    "Without OUT the object file is named after the model, its first 19 characters without\n"
    "the extension, in the assets folder beside the tool, where the program built with it\n"
    "runs (build/run/assets after ./run.sh); when there is no such folder, in the current\n"
    "directory.\n"
    "\n"
    "Every face becomes a four-cornered face: a quad as it is, a triangle with a corner doubled.\n"
    "Quads that are not flat or not convex are split in two, larger polygons into quads and\n"
    "triangles; faces without area are dropped and points at the same place welded into one.\n"
    "The model is centred and scaled to fit a sphere of radius 0.86, the room the eye leaves\n"
    "it, and its faces taken as running counter-clockwise seen from outside (a model that\n"
    "runs the other way round is turned as a whole). The renderer has no depth buffer: it\n"
    "draws the faces in file order, leaving out those turned away, which is right for convex\n"
    "models; for any other the summary says \"not convex\", and from some directions its\n"
    "hidden faces will show through the front.\n"
    "\n"
    "The model is read in a process of its own, so that a file that makes the model library\n"
    "ask for more memory than allowed, take longer than allowed or crash ends with a message:\n"
    "\n"
    "  --max-faces N    refuse a model that makes more than N faces (default and most:\n"
    "                   16777216, what the program's loader takes)\n"
    "  --max-memory MB  the memory the reading may take (default: 512 MB and 32 times the\n"
    "                   file's size, at most half the machine's memory; never more than\n"
    "                   `ulimit -v` leaves)\n"
    "  --max-seconds S  the time the reading may take (default: 30 s and 1 s for every 4 MB\n"
    "                   of the file)\n"
    "  --help           this text\n"
    "\n"
    "Exit status 0 when OUT was written, 1 with a message otherwise; a model that is refused\n"
    "leaves no OUT behind.\n";

[[noreturn]] void Fail(const std::string& message) {
    cli::Fail("plovik-import", message);
}
[[noreturn]] void Usage(const std::string& message) {
    cli::Usage("plovik-import", message, kUsage);
}

constexpr std::uint64_t kMB = std::uint64_t{1} << 20;

struct Options {
    long long max_faces = importmesh::kLoaderLimit;
    long long max_memory_mb = 0; // 0: the default for the file's size
    long long max_seconds = 0;   // 0: the default for the file's size
};

// --- In the reading process ---------------------------------------------------------------------

// The model library never returns from a PLY file whose header does not end. The time limit
// ends that too, but a cut-off PLY file is common enough to be told at once and to the point:
// a file that starts as PLY files do ("ply" and a blank or a line break) must hold the word
// end_header somewhere.
bool PlyHeaderEnds(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return true; // the library says why it cannot be read
    char start[4];
    std::size_t n = std::fread(start, 1, sizeof start, in);
    bool ply = n >= 3 && std::memcmp(start, "ply", 3) == 0 &&
               (n == 3 || std::memchr(" \t\r\n", start[3], 4) != nullptr);
    bool ends = !ply;
    const std::string_view word = "end_header";
    // Read in blocks, the last few bytes of one kept before the next, so that memory stays
    // the same whatever the file's size.
    std::string block(start, n);
    std::vector<char> buffer(1 << 16);
    while (!ends) {
        ends = block.find(word) != std::string::npos;
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0) break;
        block.erase(0, block.size() > word.size() ? block.size() - word.size() : 0);
        block.append(buffer.data(), got);
    }
    std::fclose(in);
    return ends;
}

std::string ErrorOf(const Assimp::Importer& importer) {
    const char* error = importer.GetErrorString();
    return error ? error : "";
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
        *why = ErrorOf(importer);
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
        *why = ErrorOf(importer);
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

// What the reading process hands back: 'O', the summary line, a line break and the object
// file; or 'E' and why the model is refused. Before either, an 'M' when the memory ran out on
// the way (the library may have caught that and gone on, or given up in its own words).
std::string Import(const std::string& model, const Options& options) {
    importmesh::Mesh mesh;
    std::string why;
    if (!ReadModel(model, &mesh, &why))
        return "Ecannot read " + model + (why.empty() ? "" : ": " + why);
    importmesh::Summary summary;
    importmesh::Solid solid = importmesh::Convert(mesh, &summary);
    if (summary.polygons == 0) return "E" + model + " has no faces";
    if (solid.faces.empty())
        return "E" + model + " has no faces with an area (" + std::to_string(summary.dropped) +
               " dropped" +
               (summary.not_finite > 0 ? ", " + std::to_string(summary.not_finite) +
                                             " of them for a corner at infinity or not a number"
                                       : "") +
               ")";
    auto faces = static_cast<long long>(solid.faces.size());
    if (faces > options.max_faces)
        return "E" + model + " makes " + std::to_string(faces) + " faces, more than " +
               (options.max_faces == importmesh::kLoaderLimit ? "the program's loader takes ("
                                                              : "--max-faces allows (") +
               std::to_string(options.max_faces) + ")";
    if (static_cast<long long>(solid.verts.size()) > importmesh::kLoaderLimit)
        return "E" + model + " makes " + std::to_string(solid.verts.size()) +
               " vertices, more than the program's loader takes (" +
               std::to_string(importmesh::kLoaderLimit) + ")";

    char line[320];
    std::snprintf(line, sizeof line,
                  "%zu faces (%d quads, %d triangles), %zu vertices; %d polygons read: %d split, "
                  "%d dropped, %d points welded%s%s",
                  solid.faces.size(), summary.quads, summary.triangles, solid.verts.size(),
                  summary.polygons, summary.split, summary.dropped, summary.welded,
                  summary.inside_out ? ", turned inside out" : "",
                  summary.convex ? ""
                                 : "; not convex: from some directions hidden faces will show");
    std::string result = std::string("O") + line + "\n";
    result += importmesh::Format(solid, {"imported from " + model + " by plovik-import", line,
                                         "layout: face count, vertex count, the "
                                         "vertices, then the faces"});
    return result;
}

int result_fd = -1;

// Called when an allocation fails: the parent is told, and the library may handle the failure
// as it can.
void RanOut() {
    static bool told = false;
    if (!told) {
        told = true;
        [[maybe_unused]] ssize_t n = write(result_fd, "M", 1);
    }
    throw std::bad_alloc();
}

bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The address space the process has mapped now, which the limit comes on top of: the program
// and its libraries, and under the sanitizers their shadow memory, are not the model's.
std::uint64_t MappedNow() {
    unsigned long long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

[[noreturn]] void ReadInChild(int data, int errors, std::uint64_t memory, pid_t parent,
                              const std::string& model, const Options& options) {
    // Gone with the parent, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    dup2(errors, 2);
    close(errors);
    result_fd = data;
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none); // a crash is told, not dumped
    rlimit as;
    getrlimit(RLIMIT_AS, &as);
    std::uint64_t limit = MappedNow() + memory;
    if (as.rlim_cur == RLIM_INFINITY || limit < as.rlim_cur) {
        as.rlim_cur = limit;
        setrlimit(RLIMIT_AS, &as);
    }
    std::set_new_handler(RanOut);
    // A crash is told as a crash in every build: the sanitizers' handlers would make a report
    // of their own of it.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
    std::string result;
    try {
        result = Import(model, options);
    } catch (const std::bad_alloc&) {
        _exit(0); // told already
    } catch (const std::exception& e) {
        result = std::string("Ecannot read ") + model + ": " + e.what();
    }
    _exit(WriteAll(data, result.data(), result.size()) ? 0 : 1);
}

// --- In the parent ------------------------------------------------------------------------------

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Ending {
    bool timed_out = false;
    int status = 0;     // as waitpid gives it
    std::string data;   // what the reading handed back
    std::string errors; // what it wrote on stderr, the first 64 KB of it
};

Ending Wait(pid_t child, int data, int errors, double seconds) {
    Ending e;
    const double deadline = Now() + seconds;
    pollfd fds[2] = {{data, POLLIN, 0}, {errors, POLLIN, 0}};
    int open = 2;
    char buffer[1 << 16];
    while (open > 0) {
        double left = deadline - Now();
        if (left <= 0) {
            e.timed_out = true;
            break;
        }
        int ready = poll(fds, 2, static_cast<int>(std::min(left * 1000 + 1, 1e6)));
        if (ready < 0 && errno != EINTR) break;
        for (pollfd& p : fds) {
            if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            std::string& to = p.fd == data ? e.data : e.errors;
            if (&to == &e.errors && to.size() >= sizeof buffer) continue;
            try {
                to.append(buffer, static_cast<std::size_t>(n));
            } catch (const std::bad_alloc&) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
                Fail("not enough memory left to take the converted model (" +
                     std::to_string(e.data.size() / kMB) + " MB)");
            }
        }
    }
    // Both pipes closed: the reading is ending; it gets the rest of its time to do so.
    while (!e.timed_out) {
        pid_t done = waitpid(child, &e.status, WNOHANG);
        if (done == child) return e;
        if (done < 0 && errno != EINTR) return e;
        if (Now() >= deadline)
            e.timed_out = true;
        else
            usleep(2000);
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    kill(child, SIGKILL);
    while (waitpid(child, &e.status, 0) < 0 && errno == EINTR) {
    }
    return e;
}

std::string SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "a segmentation fault (SIGSEGV)";
    case SIGBUS: return "a bus error (SIGBUS)";
    case SIGFPE: return "an arithmetic fault (SIGFPE)";
    case SIGILL: return "an illegal instruction (SIGILL)";
    case SIGABRT: return "an abort (SIGABRT)";
    case SIGTRAP: return "a trap (SIGTRAP)";
    case SIGSYS: return "a bad system call (SIGSYS)";
    case SIGKILL: return "a kill (SIGKILL)";
    }
    const char* name = sigabbrev_np(sig);
    return name ? std::string("signal SIG") + name : "signal " + std::to_string(sig);
}

// What the reading wrote on stderr, as the end of one line: an assertion's text, say.
std::string AsOneLine(const std::string& text) {
    std::string line;
    std::size_t at = 0;
    while (at < text.size() && line.size() < 300) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part.rfind("plovik-import: ", 0) == 0) part.erase(0, 15); // glibc's assertions
        while (!part.empty() && std::memchr(" \t\r", part.back(), 3)) part.pop_back();
        std::size_t lead = part.find_first_not_of(" \t");
        if (lead == std::string::npos) continue;
        line += (line.empty() ? "" : "; ") + part.substr(lead);
    }
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    if (line.size() > 300) line = line.substr(0, 297) + "...";
    return line;
}

// What a sanitizer (in a build with them) reported from the reading.
struct Report {
    bool any = false;
    bool ran_out = false; // its allocator stops the process where an allocation fails
    std::string library;  // the kind of fault, when the model library's own code made it
};

Report SanitizerReport(const std::string& errors) {
    Report r;
    r.any = errors.find("Sanitizer") != std::string::npos ||
            errors.find("runtime error:") != std::string::npos;
    for (const char* sign : {"allocator is out of memory", "AddressSanitizer: out of memory",
                             "AddressSanitizer: out-of-memory", "allocation-size-too-big",
                             "requested allocation size", "AddressSanitizer failed to allocate"})
        r.ran_out = r.ran_out || errors.find(sign) != std::string::npos;
    // The library is not built with the sanitizers, but their checks of the C library's calls
    // and of freeing catch it reading past its buffers or freeing what it never had: a fault
    // of the library when the first frame below the sanitizer's own is the library's.
    const std::string error = "ERROR: AddressSanitizer: ";
    std::size_t at = errors.find(error);
    if (at == std::string::npos) return r;
    // "heap-buffer-overflow on address ...", "attempting double-free on ...".
    std::string kind = errors.substr(at + error.size());
    kind = kind.substr(0, std::min({kind.find(" on "), kind.find(" 0x"), kind.find('\n')}));
    for (std::size_t line = errors.find("\n    #", at); line != std::string::npos;
         line = errors.find("\n    #", line + 1)) {
        std::string frame = errors.substr(line + 1, errors.find('\n', line + 1) - line - 1);
        if (frame.find("interceptor") != std::string::npos ||
            frame.find("libsanitizer") != std::string::npos ||
            frame.find("libasan") != std::string::npos)
            continue;
        if (frame.find("libassimp") != std::string::npos) r.library = kind;
        break;
    }
    return r;
}

struct Limits {
    std::uint64_t memory;  // bytes
    bool by_shell = false; // ulimit -v leaves less than that
    long long seconds;
};

Limits Choose(const std::string& model, const Options& options) {
    struct stat st;
    std::uint64_t size = stat(model.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                             ? static_cast<std::uint64_t>(st.st_size)
                             : 0;
    Limits limits;
    if (options.max_memory_mb > 0) {
        limits.memory = static_cast<std::uint64_t>(options.max_memory_mb) * kMB;
    } else {
        // Room for the library's tables and for what a small file can unfold into
        // (subdivision surfaces, compressed formats), and a model takes a few times its file's
        // size; but never more than half the machine, so that a model too large for it ends
        // in a message rather than in swapping.
        limits.memory = 512 * kMB + 32 * std::min<std::uint64_t>(size, std::uint64_t{1} << 40);
        std::uint64_t half = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                             static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 2;
        limits.memory = std::max(512 * kMB, std::min(limits.memory, half));
    }
    rlimit as;
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY &&
        as.rlim_cur < limits.memory) {
        limits.memory = as.rlim_cur;
        limits.by_shell = true;
    }
    // Readers take far less than a second per megabyte.
    limits.seconds = options.max_seconds > 0 ? options.max_seconds
                                             : 30 + static_cast<long long>(size / (4 * kMB));
    return limits;
}

// The converted model's text and summary line; any other end of the reading fails the run.
std::string Read(const std::string& model, const Options& options, std::string* summary) {
    Limits limits = Choose(model, options);
    int data[2], errors[2];
    if (pipe(data) != 0 || pipe(errors) != 0) Fail(std::string("no pipe: ") + std::strerror(errno));
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) Fail(std::string("cannot start the reading: ") + std::strerror(errno));
    if (child == 0) {
        close(data[0]);
        close(errors[0]);
        ReadInChild(data[1], errors[1], limits.memory, parent, model, options);
    }
    close(data[1]);
    close(errors[1]);
    Ending e = Wait(child, data[0], errors[0], static_cast<double>(limits.seconds));

    const std::string cannot = "cannot read " + model + ": ";
    bool told = !e.data.empty() && e.data[0] == 'M';
    Report report = SanitizerReport(e.errors);
    bool ran_out = told || report.ran_out;
    std::string result = e.data.substr(told ? 1 : 0);
    bool exited = !e.timed_out && WIFEXITED(e.status);
    if (exited && WEXITSTATUS(e.status) == 0 && !result.empty() && result[0] == 'O') {
        if (!e.errors.empty()) std::fputs(e.errors.c_str(), stderr);
        std::size_t end = result.find('\n');
        *summary = result.substr(1, end - 1);
        return result.substr(end + 1);
    }
    if (e.timed_out)
        Fail(cannot + "out of time: gave up after " + std::to_string(limits.seconds) +
             " s (--max-seconds S allows more)");
    if (ran_out)
        Fail(cannot + "out of memory: it needs more than the " +
             std::to_string(limits.memory / kMB) +
             (limits.by_shell ? " MB that ulimit -v leaves"
                              : " MB allowed (--max-memory MB allows more)"));
    if (!report.library.empty())
        Fail(cannot + "the model library made a memory fault (AddressSanitizer: " + report.library +
             ")");
    // Any other report of a sanitizer is about this program: it is passed on whole.
    if (report.any) std::fputs(e.errors.c_str(), stderr);
    if (exited && WEXITSTATUS(e.status) == 0 && !result.empty() && result[0] == 'E')
        Fail(AsOneLine(result.substr(1)));
    std::string said = AsOneLine(e.errors);
    if (WIFSIGNALED(e.status)) {
        int sig = WTERMSIG(e.status);
        if (sig == SIGKILL)
            Fail(cannot + "the reading was killed (SIGKILL), as the system does when it runs "
                          "out of memory");
        Fail(cannot + "the model library crashed with " + SignalName(sig) +
             (said.empty() ? "" : ": " + said));
    }
    Fail(cannot + "the model library ended the reading with exit status " +
         std::to_string(WIFEXITED(e.status) ? WEXITSTATUS(e.status) : -1) +
         (said.empty() ? "" : ": " + said));
}

// Where OUT goes when it is not given: the model's name without its extension, cut to the 19
// characters the program takes, in the assets folder beside this tool (the build's, where the
// program runs), or else in the current directory.
std::string DefaultOut(const std::string& model) {
    namespace fs = std::filesystem;
    std::string name = fs::path(model).stem().string();
    if (name.empty() || name == "." || name == "..") Usage("name OUT: " + model + " names no file");
    if (name.size() > 19) name.resize(19);
    std::error_code ec;
    const fs::path assets = fs::read_symlink("/proc/self/exe", ec).parent_path() / "assets";
    if (!ec && fs::is_directory(assets, ec)) return (assets / name).string();
    return name;
}

long long Number(int argc, char** argv, int* i, long long least, long long most,
                 const std::string& what) {
    std::string option = argv[*i];
    if (*i + 1 == argc) Usage(option + " needs a number");
    char* end = nullptr;
    const char* text = argv[++*i];
    errno = 0;
    long long n = std::strtoll(text, &end, 10);
    if (*end != '\0' || end == text || errno != 0 || n < least || n > most)
        Usage(option + " takes a number" + what + " from " + std::to_string(least) + " to " +
              std::to_string(most) + ", not \"" + text + "\"");
    return n;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    Options options;
    bool named = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (named && (a == "--help" || a == "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (named && a == "--") {
            named = false;
        } else if (named && a == "--max-faces") {
            options.max_faces = Number(argc, argv, &i, 1, importmesh::kLoaderLimit, "");
        } else if (named && a == "--max-memory") {
            // A floor below which a limit is more likely a slip: 64 MB reads all but the
            // subdivided models of the assimp-testmodels package.
            options.max_memory_mb = Number(argc, argv, &i, 64, 1 << 24, " of MB");
        } else if (named && a == "--max-seconds") {
            options.max_seconds = Number(argc, argv, &i, 1, 86400, " of seconds");
        } else if (named && a.size() > 1 && a[0] == '-') {
            Usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) Usage("MODEL is needed");
    if (files.size() > 2) Usage("too many files");
    const std::string& model = files[0];
    const std::string out = files.size() == 2 ? files[1] : DefaultOut(model);

    std::string line;
    std::string text = Read(model, options, &line);
    std::string error;
    if (!WriteAside(out, text.data(), text.size(), &error)) Fail(error);
    std::printf("%s -> %s: %s\n", model.c_str(), out.c_str(), line.c_str());
    if (std::filesystem::path(out).filename().string().size() > 19)
        std::fprintf(stderr,
                     "plovik-import: note: the program takes file names of at most 19 "
                     "characters; rename %s before you start it\n",
                     out.c_str());
    return 0;
}
