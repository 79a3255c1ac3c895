// The keyboard commands: one key per frame, the rest of the buffer dropped.
#include "keys.h"
#include "../display/display.h"
#include "../platform/dos/dos.h"
#include "../platform/keys/keycodes.h"
#include "../render/frame.h"
#include "../render/method.h"
#include "loop.h"
#include "texture.h"

namespace app {

// Turns one waiting key into changes of the state that the rest of the pass draws from. PKB hands
// the key to Character or Extended, which alter speeds, distance, colour, bitmap numbers or the
// method. TAB goes on through EnterMode, which applies the new method's row of the table. Texture
// and background share one buffer, so a background load ends by putting the texture back.
std::int32_t curr = FIRST_TEXTURE, currb = FIRST_BACKGROUND, currcolor = 0;
const std::uint8_t colormap[3] = {32, 64, 96};

// The position moves before it is read: from 0 at load the first step gives 64, then 96, then 32.
static void StepBaseColour() {
    currcolor = (currcolor + 1) % 3;
    render::color = static_cast<std::int8_t>(colormap[currcolor]);
}

// The one buffer carries the background bitmap to the painter, then the texture again.
static void ReloadBackground() {
    Seek(currb);
    render::SetBackGround(bitmap);
    Seek(curr);
}

void EnterMode() {
    const render::MethodRules* m = render::RulesOf(render::mode);
    if (!m) return;
    if (m->palette == render::Palette::FROM_FILE) display::SetPalette();
    if (m->palette == render::Palette::GREY) display::SetGreyPalette();
    if (m->background == render::Background::RELOAD) ReloadBackground();
    if (m->background == render::Background::PLAIN) render::SetBackGround(nullptr);
    if (m->clear_screen) display::ClearScreen();
    EnterModeColours();
}

// Where a row has both a step and a fixed colour, the fixed one wins, though currcolor has still
// moved on.
void EnterModeColours() {
    const render::MethodRules* m = render::RulesOf(render::mode);
    if (!m) return;
    if (m->step_colour) StepBaseColour();
    if (m->colour) render::color = static_cast<std::int8_t>(*m->colour);
    if (m->shades) render::GOURAUD_COLORS = *m->shades;
}

void ShowMethod() {
    const render::MethodRules* m = render::RulesOf(render::mode);
    dos::set_title(m ? m->title : nullptr);
}

static void Character(int key) {
    switch (key) {
    case keycodes::character::TAB:
        render::mode = static_cast<std::int8_t>((render::mode + 1) % render::METHODS);
        EnterMode();
        ShowMethod();
        break;
    case keycodes::character::ESC:
    case 'Q':
    // The pass under way still draws its frame, since main tests con only between passes.
    case 'q': con = 0; break;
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
        // A refused number leaves the old texture in the buffer, but curr has moved all the same,
        // so '-' first has to undo that step.
        Seek(curr);
        break;
    case '-':
        if (curr > 0) {
            curr = sub(curr, 1);
            Seek(curr);
        }
        break;
    case ',':
        eye.radius = add(eye.radius, 3072);
        eye.first = 1;
        break;
    case '.':
        // From the starting 131072, the last step down goes from 60416 to 57344, and there the key
        // stops.
        if (eye.radius > 60000) eye.radius -= 3072;
        eye.first = 1;
        break;
    // currcolor is left alone, so ']' goes on from its place in colormap, not from this colour.
    case '[': render::color = static_cast<std::int8_t>(render::color + 1); break;
    case ']': StepBaseColour(); break;
    case 'i': lamp.lightdz = sub(lamp.lightdz, 1); break;
    case 'm': lamp.lightdz = add(lamp.lightdz, 1); break;
    case 'j': lamp.lightdx = sub(lamp.lightdx, 1); break;
    case 'l': lamp.lightdx = add(lamp.lightdx, 1); break;
    }
}

static void Extended(int scan) {
    switch (scan) {
    case keycodes::scan::UP: eye.dz = sub(eye.dz, 1); break;
    case keycodes::scan::DOWN: eye.dz = add(eye.dz, 1); break;
    case keycodes::scan::LEFT: eye.dx = add(eye.dx, 1); break;
    case keycodes::scan::RIGHT: eye.dx = sub(eye.dx, 1); break;
    }
}

// Equal head and tail words mean an empty buffer, so waiting keys are dropped without being read.
void kbclear() {
    std::uint16_t head;
    dos::dosmemget(dos::BIOS_KEYBOARD_HEAD, 2, &head);
    dos::dosmemput(&head, 2, dos::BIOS_KEYBOARD_TAIL);
}

void PKB() {
    int key = dos::getch();
    // An extended key comes as NONE and then its scan code; both are read before kbclear.
    if (key == keycodes::character::NONE)
        Extended(dos::getch());
    else
        Character(key);
    kbclear();
}

} // namespace app
