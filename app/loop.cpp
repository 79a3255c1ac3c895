// The frame loop: the light and the eye turn by their speeds, and every pass draws a frame.
#include "../platform/dos.h"
#include "../render/vector.h"
#include "test.h"

std::int32_t con = 1;
std::int32_t x = 0, z = 256, dx = 2, dz = 1;
std::int32_t radius = 0, first = 0;
std::int32_t lightx = 0, lightz = 0, lightdx = 1, lightdz = 1;
std::int64_t total = 0;
static Fixed cx, sx, cz, sz;

static Fixed S(std::int32_t a) {
    return sint[a & 1023];
}
static Fixed C(std::int32_t a) {
    return sint[add(a, 256) & 1023];
}

void LightUpdate() {
    lightx = add(lightx, lightdx);
    lightz = add(lightz, lightdz);
    cz = C(lightz);
    light[0] = mul(C(lightx), cz);
    light[1] = mul(S(lightx), cz);
    light[2] = S(lightz);
}

void EyeUpdate() {
    x = add(x, dx);
    z = add(z, dz);
    const Fixed r8 = radius >> 8;
    cx = C(x);
    cz = C(z);
    sx = S(x);
    sz = S(z);
    // Each cosine product keeps 8 fraction bits for the multiplication by r8.
    pos[0] = imul(mul(cx, cz) >> 8, r8);
    pos[1] = imul(mul(sx, cz) >> 8, r8);
    pos[2] = imul(sz >> 8, r8);
    view[0][0] = neg(sx);
    view[0][1] = cx;
    view[0][2] = 0;
    view[1][0] = mul(sz, neg(cx));
    view[1][1] = mul(sz, neg(sx));
    view[1][2] = cz;
    view[2][0] = mul(neg(cx), cz);
    view[2][1] = mul(cz, neg(sx));
    view[2][2] = neg(sz);
    first = 0;
}

void Pass() {
    if (dos::kbhit()) PKB();
    if (lightdz != 0 || lightdx != 0) LightUpdate();
    if (first != 0 || dz != 0 || dx != 0) EyeUpdate();
    Refresh(bitmap);
    ++total;
}
