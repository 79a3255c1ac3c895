// The frame loop: the light and the eye turn by their speeds, and every pass draws a frame.
#include "loop.h"

#include "../platform/dos/dos.h"
#include "../render/frame.h"
#include "../render/object.h"
#include "keys.h"
#include "texture.h"

namespace app {

// Advances the eye and the light by their speeds and draws one frame per pass. Pass takes the key
// first, so that a changed speed or distance already counts in this frame, then runs the updates
// that are due, which write the light, position and view in render before Refresh is called.
std::int32_t con = 1;
Eye eye;
Lamp lamp;
std::int64_t total = 0;

static Fixed S(std::int32_t a) {
    return render::sint[a & 1023];
}
// Cosine is the sine a quarter turn on, 256 of 1024 steps; the mask folds any angle, so -1 reads
// entry 1023.
static Fixed C(std::int32_t a) {
    return render::sint[add(a, 256) & 1023];
}

void LightUpdate() {
    lamp.lightx = add(lamp.lightx, lamp.lightdx);
    lamp.lightz = add(lamp.lightz, lamp.lightdz);
    const Fixed cz = C(lamp.lightz);
    render::light[0] = mul(C(lamp.lightx), cz);
    render::light[1] = mul(S(lamp.lightx), cz);
    render::light[2] = S(lamp.lightz);
}

void EyeUpdate() {
    eye.x = add(eye.x, eye.dx);
    eye.z = add(eye.z, eye.dz);
    // With radius 0x20000, r8 is 512; a product of 1.0 becomes 256, and 256 * 512 gives 0x20000
    // back.
    const Fixed r8 = eye.radius >> 8;
    const Fixed cx = C(eye.x), cz = C(eye.z), sx = S(eye.x), sz = S(eye.z);
    // Each cosine product keeps 8 fraction bits for the multiplication by r8.
    render::pos[0] = imul(mul(cx, cz) >> 8, r8);
    render::pos[1] = imul(mul(sx, cz) >> 8, r8);
    render::pos[2] = imul(sz >> 8, r8);
    render::view[0][0] = neg(sx);
    render::view[0][1] = cx;
    render::view[0][2] = 0;
    render::view[1][0] = mul(sz, neg(cx));
    render::view[1][1] = mul(sz, neg(sx));
    render::view[1][2] = cz;
    // The third row is the eye's direction negated, so it points from the eye to the object's
    // centre.
    render::view[2][0] = mul(neg(cx), cz);
    render::view[2][1] = mul(cz, neg(sx));
    render::view[2][2] = neg(sz);
    eye.first = 0;
}

void Pass() {
    if (dos::kbhit()) PKB();
    if (lamp.lightdz != 0 || lamp.lightdx != 0) LightUpdate();
    if (eye.first != 0 || eye.dz != 0 || eye.dx != 0) EyeUpdate();
    render::Refresh(bitmap);
    ++total;
}

} // namespace app
