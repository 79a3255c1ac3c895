// Internals of the model shared by its sources and its self-test. The 32-bit helpers do
// every operation in 64 bits and wrap back to int32 explicitly, so that no signed
// overflow can happen and the wrap points stay visible in the code.
#pragma once

#include "model.h"

#include <cstdint>

namespace model::detail {

using i64 = std::int64_t;

inline i32 wrap(i64 v) {
    return static_cast<i32>(static_cast<std::uint32_t>(v));
}
inline i32 add(i32 a, i32 b) {
    return wrap(i64{a} + i64{b});
}
inline i32 sub(i32 a, i32 b) {
    return wrap(i64{a} - i64{b});
}
inline i32 mul(i32 a, i32 b) {
    return wrap(i64{a} * i64{b});
}
inline i32 neg(i32 a) {
    return wrap(-i64{a});
}
inline i32 sar(i32 a, int n) {
    return a >> n;
} // arithmetic: the floor of a / 2^n
inline i32 shl(i32 a, int n) {
    return static_cast<i32>(static_cast<std::uint32_t>(a) << n);
}
inline i32 abs32(i32 a) {
    return a < 0 ? neg(a) : a;
} // |INT32_MIN| stays INT32_MIN
// Integer division truncating toward zero; INT32_MIN / -1 wraps to INT32_MIN.
i32 div(i32 a, i32 b);
// The product convention: (a >> 8) * (b >> 8), wrapped.
inline i32 fmul(i32 a, i32 b) {
    return mul(sar(a, 8), sar(b, 8));
}
inline i32 dot(const i32 a[3], const i32 b[3]) {
    return add(add(fmul(a[0], b[0]), fmul(a[1], b[1])), fmul(a[2], b[2]));
}

// Sine and cosine of an angle in 1/1024 turns.
inline i32 sin_a(i32 a) {
    return sint(static_cast<int>(a & 1023));
}
inline i32 cos_a(i32 a) {
    return sint(static_cast<int>(add(a, 256) & 1023));
}

// Bits 16..23 of a colour value.
inline std::uint8_t pixel_of(i32 c) {
    return static_cast<std::uint8_t>(sar(c, 16) & 0xFF);
}

// The two header words of a bitmap record (signed 32-bit, little-endian).
inline i32 record_word(const std::uint8_t* record, int at) {
    return static_cast<i32>(std::uint32_t{record[at]} | std::uint32_t{record[at + 1]} << 8 |
                            std::uint32_t{record[at + 2]} << 16 |
                            std::uint32_t{record[at + 3]} << 24);
}
inline i32 record_width(const std::uint8_t* record) {
    return record_word(record, 0);
}
inline i32 record_height(const std::uint8_t* record) {
    return record_word(record, 4);
}

// The Phong lighting of one interpolated normal (a Fixed colour value).
i32 lit_colour(const i32 n[3], const Shading& sh);

// Projection of one vertex: fills x, y, w of the corner.
void project(const Screen& s, const Vertex& v, const Camera& cam, Corner& out);

// The texel the texture mapper shows for row r and column c of a texture record (rows 64
// bytes apart); a place outside the texture or past the texel array reads the nearest
// texel that the array holds.
std::uint8_t texel(const std::uint8_t* record, i32 r, i32 c);

} // namespace model::detail
