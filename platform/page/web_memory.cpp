// The page's fill and copy of memory in 128-bit vectors, in place of the C library's: its memset
// and memcpy store at most eight bytes at a time and copy short pieces byte by byte, and the
// frame loop fills a face's rows and copies the background back row by row, pieces of a few to a
// few hundred bytes. Built only into the page built for browsers with SIMD128; the linker takes
// these before the library's.
#if defined(PLOVIK_VECTOR) && defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace {

// Loads and stores of 2, 4 and 8 bytes at any address (the copies become single instructions).
template <class T> inline T Load(const unsigned char* at) {
    T v;
    __builtin_memcpy(&v, at, sizeof v);
    return v;
}
template <class T> inline void Store(unsigned char* at, T v) {
    __builtin_memcpy(at, &v, sizeof v);
}

} // namespace

// Pieces shorter than a vector are written as two stores that overlap in the middle; longer
// ones a vector at a time, the last vector ending at the end. (no_builtin: the loops must not
// become calls to the functions they are.)
extern "C" __attribute__((no_builtin)) void* memset(void* dest, int c, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    const auto byte = static_cast<std::uint8_t>(c);
    if (n >= 16) {
        const v128_t v = wasm_i8x16_splat(static_cast<std::int8_t>(byte));
        unsigned char* const last = d + n - 16;
        for (unsigned char* p = d; p < last; p += 16) wasm_v128_store(p, v);
        wasm_v128_store(last, v);
    } else if (n >= 8) {
        const std::uint64_t v = 0x0101010101010101ull * byte;
        Store(d, v);
        Store(d + n - 8, v);
    } else if (n >= 4) {
        const std::uint32_t v = 0x01010101u * byte;
        Store(d, v);
        Store(d + n - 4, v);
    } else if (n > 0) {
        d[0] = byte;
        d[n / 2] = byte;
        d[n - 1] = byte;
    }
    return dest;
}

// The pieces never overlap: every load of one may come before every store.
extern "C" __attribute__((no_builtin)) void* memcpy(void* __restrict dest,
                                                    const void* __restrict src, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    if (n >= 16) {
        const v128_t end = wasm_v128_load(s + n - 16);
        for (std::size_t i = 0; i + 16 < n; i += 16) wasm_v128_store(d + i, wasm_v128_load(s + i));
        wasm_v128_store(d + n - 16, end);
    } else if (n >= 8) {
        const auto a = Load<std::uint64_t>(s), b = Load<std::uint64_t>(s + n - 8);
        Store(d, a);
        Store(d + n - 8, b);
    } else if (n >= 4) {
        const auto a = Load<std::uint32_t>(s), b = Load<std::uint32_t>(s + n - 4);
        Store(d, a);
        Store(d + n - 4, b);
    } else if (n > 0) {
        const unsigned char a = s[0], b = s[n / 2], z = s[n - 1];
        d[0] = a;
        d[n / 2] = b;
        d[n - 1] = z;
    }
    return dest;
}

#endif
