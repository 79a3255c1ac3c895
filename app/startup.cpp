// Start-up and shut-down: what main does before the frame loop and after it.
#include "startup.h"

#include <climits>
#include <cstdlib>

#include "../display/display.h"
#include "../platform/dos/dos.h"
#include "../platform/keys/keycodes.h"
#include "../render/frame.h"
#include "../render/method.h"
#include "../sound/sb.h"
#include "keys.h"
#include "loop.h"
#include "texture.h"

namespace app {

static const char* const summary[] = {
    "Sumary of Keys\n",
    "\tCursor keys     :ROTATES the OBJECT around the x and z axis\n",
    "\t. ,             :change the DISTANCE of the object\n",
    "\tTAB             :change the METHOD of rendering\n",
    "\ti, l, m, j      :ROTATES the LIGHT SOURCE around the x and z axis\n",
    "\tesq, q          :QUIT\n",
    "\t= -             :change bitmap\n",
    "\t; '             :change background bitmap\n",
    "\t[               :changes base colour\n",
    "\t]               :changes the 'palette'\n",
    "Press a Key\n",
};

void Greet() {
    display::ShowMem();
    for (const char* line : summary) std::printf("%s", line);
    std::fflush(stdout);
    if (dos::getch() == keycodes::character::NONE) dos::getch();
}

void AllocateBitmap() {
    bitmap = static_cast<std::uint8_t*>(std::calloc(1, render::BITMAP_SIZE));
    display::Abort(bitmap == nullptr, "Failed to allocate bitmap");
}

void StartGraphics() {
    display::GraphMode();
    // The sound starts before anything is drawn.
    if (sb_ok) sb::SoundPlay(s.freq, s.data, s.len);
    render::SetUpHide();
}

void FirstPicture() {
    display::SetPalette();
    // The one buffer carries the background bitmap to the painter, then the texture.
    Seek(currb);
    render::SetBackGround(bitmap);
    Seek(curr);
    FirstMethod();
    dos::clock(); // the first reading starts the time base of the statistics
}

void FirstMethod() {
    render::color = static_cast<std::int8_t>(128);
    render::mode = render::TEXTURE;
    eye.radius = 0x20000;
    ShowMethod();
}

// count * scale / elapsed, in that order; 0 when no time has passed, since nothing was measured.
static double Rate(double count, double scale, std::int64_t elapsed) {
    return elapsed > 0 ? count * scale / static_cast<double>(elapsed) : 0.0;
}

void ShutDown() {
    if (sb_initialised) sb::sb_cleanup();
    display::TextMode();
    const std::int64_t t1 = dos::clock();
    const double frames = Rate(static_cast<double>(total), 1000000.0, t1);
    const std::int64_t t2 = dos::clock();
    const double kilo = Rate(static_cast<double>(render::pixels), 1000000.0 / 1000.0, t2);
    // Past 2^31 K pixels/s the figure is held at the largest that prints.
    const int kpixels = kilo < INT_MAX ? static_cast<int>(kilo) : INT_MAX;
    std::printf("%dK pixels/s %.2f frames/s\n", kpixels, frames);
    std::fflush(stdout);
}

void ResetState() {
    con = 1;
    eye = {};
    lamp = {};
    total = 0;
    curr = FIRST_TEXTURE;
    currb = FIRST_BACKGROUND;
    currcolor = 0;
    if (f) std::fclose(f);
    f = nullptr;
    std::free(bitmap);
    bitmap = nullptr;
    std::free(s.data);
    s = {};
    sb_ok = 0;
    sb_initialised = false;
}

void ResetProgram() {
    ResetState();
    render::ResetState();
    display::ResetState();
    sb::ResetState();
}

} // namespace app
