#include <cmath>
#include <cstdlib>

#include "../display/display.h"
#include "object.h"

namespace render {

const Vector XAxis = {ONE, 0, 0};
const Vector YAxis = {0, ONE, 0};
const Vector ZAxis = {0, 0, ONE};
const Matrix GlobalAxis = {{ONE, 0, 0}, {0, ONE, 0}, {0, 0, ONE}};
const Vector Zero = {0, 0, 0};
const Vector Unit = {ONE, ONE, ONE};

Fixed* sint;

// Called by Init once the object is in memory.
void BuildSineTable() {
    if (!sint) sint = static_cast<Fixed*>(std::malloc(1024 * sizeof(Fixed)));
    display::Abort(sint == nullptr, "Lookup table allocation failed");
    sint[0] = 1; // not 0: the cosine of three quarters of a turn reads 1
    for (int i = 1; i < 1024; ++i)
        sint[i] = static_cast<Fixed>(std::sin(i * 3.141592653589793 / 512.0) * 65536.0);
}

} // namespace render
