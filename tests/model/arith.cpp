#include "model_detail.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace model {

using detail::i64;

i32 fd(i32 a, i32 b) {
    if (b == 0) throw Fatal{"b==0"};
    const i64 q = (i64{a} * 65536) / i64{b}; // C++ division truncates toward zero
    if (q > std::numeric_limits<i32>::max()) return std::numeric_limits<i32>::max();
    if (q < std::numeric_limits<i32>::min()) return std::numeric_limits<i32>::min();
    return static_cast<i32>(q);
}

namespace {

std::array<i32, 1024> build_table() {
    std::array<i32, 1024> t{};
    t[0] = 1; // not 0: the cosine of three quarters of a turn is 1
    for (int i = 1; i < 1024; ++i) {
        double angle = static_cast<double>(i) * 3.141592653589793;
        angle = angle / 512.0;
        const double v = std::sin(angle) * 65536.0;
        t[i] = static_cast<i32>(v); // truncation toward zero
    }
    return t;
}

} // namespace

i32 sint(int i) {
    static const std::array<i32, 1024> table = build_table();
    if (i < 0 || i > 1023) throw std::out_of_range("sint index");
    return table[i];
}

namespace detail {

i32 div(i32 a, i32 b) {
    if (b == 0) throw std::logic_error("model: integer division by zero");
    return wrap(i64{a} / i64{b});
}

} // namespace detail
} // namespace model
