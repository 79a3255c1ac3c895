// The object file: counts, vertices and four-cornered faces, read as text.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../display/display.h"
#include "frame.h"
#include "object.h"

namespace render {

static char buffer[40]; // one vector component: at most 39 characters
static char what[40];   // the item being read, for the messages

// Counts above this are refused before anything is allocated.
static constexpr std::int32_t MAX_COUNT = 1 << 24;

[[noreturn]] static void Refuse(const std::string& why) {
    std::string message = "object file: " + why + "\n";
    display::Abort(1, message.c_str());
    std::abort(); // not reached
}

void Skip(std::FILE* file) {
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) Refuse(std::string("ends before ") + what);
        if (c == '/') {
            do c = std::getc(file);
            while (c != '\n' && c != EOF);
            continue;
        }
        if (std::isdigit(c) || c == '-') {
            std::ungetc(c, file);
            return;
        }
    }
}

// An optional minus sign and decimal digits, as %d reads them, refusing what %d cannot hold.
void ReadInt(std::FILE* file, std::int32_t* out) {
    Skip(file);
    int c = std::getc(file);
    bool negative = c == '-';
    if (negative) c = std::getc(file);
    if (!std::isdigit(c)) Refuse(std::string("a minus sign without digits in ") + what);
    long long v = 0;
    for (; std::isdigit(c); c = std::getc(file)) {
        v = v * 10 + (c - '0');
        if (v > 0x80000000LL) Refuse(std::string("a number too large in ") + what);
    }
    if (c != EOF) std::ungetc(c, file);
    if (negative) v = -v;
    if (v > 0x7FFFFFFFLL) Refuse(std::string("a number too large in ") + what);
    *out = static_cast<std::int32_t>(v);
}

// The next blank-separated token into buffer, as %s reads it.
static void ReadToken(std::FILE* file) {
    int c;
    do c = std::getc(file);
    while (c != EOF && std::isspace(c));
    if (c == EOF) Refuse(std::string("ends before ") + what);
    int n = 0;
    for (; c != EOF && !std::isspace(c); c = std::getc(file)) {
        if (n == 39) Refuse(std::string("a number longer than 39 characters in ") + what);
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    if (c != EOF) std::ungetc(c, file);
}

// The longest leading decimal floating-point number of text: an optional sign, digits with at
// most one point among them (at least one digit), then an optional exponent that counts only
// when it has digits. 0.0 when there is none. Hexadecimal numbers, infinities and NaNs are not
// read, whatever the C library would make of them; the decimal text found is handed to strtod
// alone, so it is rounded as strtod rounds it.
double LeadingDecimal(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
    if (*p == '.')
        for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
    if (digits == 0) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            while (std::isdigit(static_cast<unsigned char>(*e))) ++e;
            p = e;
        }
    }
    const std::string number(text, static_cast<std::size_t>(p - text));
    return std::strtod(number.c_str(), nullptr);
}

void ReadVect(std::FILE* file, Fixed* out) {
    Skip(file);
    for (int k = 0; k < 3; ++k) {
        ReadToken(file);
        double v = LeadingDecimal(buffer) * 65536.0;
        if (!(v > -2147483649.0 && v < 2147483648.0))
            Refuse(std::string("the number ") + buffer + " is out of range in " + what);
        out[k] = static_cast<Fixed>(v); // truncation toward zero
    }
}

[[noreturn]] static void TooMany(std::int32_t count, const char* name) {
    Refuse(std::to_string(count) + " " + name + " are more than can be held");
}

static void ReadCount(std::FILE* file, std::int32_t* out, const char* name) {
    std::snprintf(what, sizeof what, "the number of %s", name);
    ReadInt(file, out);
    if (*out < 0) Refuse(std::string("a negative number of ") + name);
    if (*out > MAX_COUNT) TooMany(*out, name);
}

// The fewest bytes of text that one item can take. A vertex: three tokens of one character and
// the two blanks between them. A face: a one-digit tag, a vector as small as a vertex, the blank
// that ends its last token, and four one-digit corners with one character between each two (a
// minus sign that both ends one number and starts the next: 0-0-0-0).
static constexpr long long LEAST_VERTEX = 5, LEAST_FACE = 1 + 5 + 1 + 7;

// Refuses counts that the rest of the file cannot hold, before anything is allocated for them.
// A stream whose size cannot be learned (a pipe) is held to MAX_COUNT alone.
static void CheckCountsFit(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0) Refuse("cannot be read again after the counts");
    if (end < here) return;
    const long long rest = end - here;
    // The vertices come first in the file, and so in the check.
    const long long vertices = LEAST_VERTEX * object.nverts;
    if (vertices > rest) TooMany(object.nverts, "vertices");
    if (LEAST_FACE * object.npolys > rest - vertices) TooMany(object.npolys, "faces");
}

// Makes the mean of the face normals summed into v (count of them) unit length in float.
static void Normalise(Vertex* v, const Fixed* sum, std::int32_t count) {
    if (count == 0) {
        // No face uses it: no direction to average, so the zero normal.
        v->nx = v->ny = v->nz = 0;
        return;
    }
    float f[3];
    for (int k = 0; k < 3; ++k) f[k] = static_cast<float>(idiv(sum[k], count) / 65536.0);
    float length = static_cast<float>(
        std::sqrt(double{f[0]} * f[0] + double{f[1]} * f[1] + double{f[2]} * f[2]));
    Fixed* n[3] = {&v->nx, &v->ny, &v->nz};
    for (int k = 0; k < 3; ++k) {
        // The quotient is rounded to float before it is scaled; the result depends on it.
        float unit = length > 0 ? f[k] / length : 0.0f;
        *n[k] = static_cast<Fixed>(static_cast<double>(unit) * 65536.0);
    }
}

// Every vertex's normal: the mean of the normals of the faces that use it, once for each corner
// at which they use it. One pass over the faces adds each face's normal into its corners' sums,
// so every vertex receives its faces' normals in face order and corner order, as a search of all
// faces for each vertex would find them, in time linear in the faces. The sums gather in the
// vertices' own normal fields and the counts in their shade fields, which the frame writes
// before it reads them: no memory is taken here.
static void VertexNormals() {
    for (std::int32_t i = 0; i < object.nverts; ++i) {
        Vertex& v = object.verts[i];
        v.nx = v.ny = v.nz = Zero[0];
        v.shade = 0;
    }
    for (std::int32_t p = 0; p < object.npolys; ++p) {
        const Polygon& face = object.polys[p];
        for (Vertex* corner : face.corner) {
            corner->nx = add(corner->nx, face.nx);
            corner->ny = add(corner->ny, face.ny);
            corner->nz = add(corner->nz, face.nz);
            ++corner->shade;
        }
    }
    for (std::int32_t i = 0; i < object.nverts; ++i) {
        Vertex& v = object.verts[i];
        const Fixed sum[3] = {v.nx, v.ny, v.nz};
        Normalise(&v, sum, v.shade);
    }
}

void Init(std::FILE* file) {
    ReadCount(file, &object.npolys, "faces");
    ReadCount(file, &object.nverts, "vertices");
    CheckCountsFit(file);
    object.polys = static_cast<Polygon*>(std::malloc(sizeof(Polygon) * (object.npolys + 1)));
    object.verts = static_cast<Vertex*>(std::malloc(sizeof(Vertex) * (object.nverts + 1)));
    display::Abort(object.polys == nullptr || object.verts == nullptr, "polygon malloc failed");
    for (std::int32_t i = 0; i < object.nverts; ++i) {
        std::snprintf(what, sizeof what, "vertex %d", static_cast<int>(i));
        Vertex* v = &object.verts[i];
        Vector p;
        ReadVect(file, p);
        v->x = p[0];
        v->y = p[1];
        v->z = p[2];
        v->stamp = 0;
    }
    for (std::int32_t i = 0; i < object.npolys; ++i) {
        Polygon* face = &object.polys[i];
        std::snprintf(what, sizeof what, "face %d", static_cast<int>(i));
        ReadInt(file, &face->index);
        Vector n;
        ReadVect(file, n);
        face->nx = n[0];
        face->ny = n[1];
        face->nz = n[2];
        for (Vertex*& corner : face->corner) {
            std::int32_t k;
            ReadInt(file, &k);
            if (k < 0 || k >= object.nverts)
                Refuse("face " + std::to_string(i) + " names vertex " + std::to_string(k) +
                       (object.nverts == 0 ? ", but there are no vertices"
                                           : ", but the vertices are numbered 0 to " +
                                                 std::to_string(object.nverts - 1)));
            corner = &object.verts[k];
        }
    }
    for (std::int32_t i = 0; i < object.npolys; ++i) object.polys[i].index = i;
    VertexNormals();
    BuildSineTable();
}

void UnInit() {
    std::free(object.polys);
    std::free(object.verts);
    object = {};
    std::free(firstx);
    std::free(last);
    std::free(oldfirst);
    std::free(oldlast);
    firstx = last = oldfirst = oldlast = nullptr;
}

} // namespace render
