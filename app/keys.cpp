// The keyboard commands: one key per frame, the rest of the buffer dropped.
#include "../display/asm.h"
#include "../platform/dos.h"
#include "../render/vector.h"
#include "../sound/sb.h"
#include "test.h"

std::int32_t curr = 20, currb = 34, currcolor = 0;
const std::uint8_t colormap[3] = {32, 64, 96};

static void StepBaseColour() {
    currcolor = (currcolor + 1) % 3;
    color = static_cast<std::int8_t>(colormap[currcolor]);
}

// The one buffer carries the background bitmap to the painter, then the texture again.
static void ReloadBackground() {
    Seek(currb);
    SetBackGround(bitmap);
    Seek(curr);
}

static void EnterMode() {
    switch (mode) {
    case 0:
        SetPalette();
        ReloadBackground();
        StepBaseColour();
        ClearScreen();
        break;
    case 1:
        break;
    case 2:
        StepBaseColour();
        break;
    case 3:
        StepBaseColour();
        GOURAUD_COLORS = 15;
        break;
    case 4:
        GOURAUD_COLORS = 120;
        color = static_cast<std::int8_t>(128);
        SetGreyPalette();
        SetBackGround(nullptr);
        break;
    case 5:
        SetPalette();
        StepBaseColour();
        ReloadBackground();
        GOURAUD_COLORS = 8;
        break;
    case 6:
        SetGreyPalette();
        SetBackGround(nullptr);
        color = 118;
        GOURAUD_COLORS = 65;
        break;
    }
}

static void Character(int key) {
    switch (key) {
    case 9:
        mode = static_cast<std::int8_t>((mode + 1) % 7);
        EnterMode();
        break;
    case 27:
    case 'Q':
    case 'q':
        con = 0;
        break;
    case '\'':
        // The indices have no upper bound: past the largest they wrap to negative ones, which
        // Seek refuses.
        currb = add(currb, 1);
        ReloadBackground();
        break;
    case ';':
        if (currb != 0) {
            currb = sub(currb, 1);
            ReloadBackground();
        }
        break;
    case '=':
        curr = add(curr, 1);
        Seek(curr);
        break;
    case '-':
        if (curr > 0) {
            curr = sub(curr, 1);
            Seek(curr);
        }
        break;
    case ',':
        radius = add(radius, 3072);
        first = 1;
        break;
    case '.':
        if (radius > 60000) radius -= 3072;
        first = 1;
        break;
    case '[':
        color = static_cast<std::int8_t>(color + 1);
        break;
    case ']':
        StepBaseColour();
        break;
    case 'i':
        lightdz = sub(lightdz, 1);
        break;
    case 'm':
        lightdz = add(lightdz, 1);
        break;
    case 'j':
        lightdx = sub(lightdx, 1);
        break;
    case 'l':
        lightdx = add(lightdx, 1);
        break;
    }
}

static void Extended(int scan) {
    switch (scan) {
    case 72:
        dz = sub(dz, 1);
        break; // up
    case 80:
        dz = add(dz, 1);
        break; // down
    case 75:
        dx = add(dx, 1);
        break; // left
    case 77:
        dx = sub(dx, 1);
        break; // right
    }
}

void PKB() {
    int key = dos::getch();
    if (key == 0)
        Extended(dos::getch());
    else
        Character(key);
    kbclear();
}
