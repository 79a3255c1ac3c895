// plovik: one solid object, drawn in real time by the eye that circles it.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "../display/display.h"
#include "../platform/dos.h"
#include "../platform/keycodes.h"
#include "../render/frame.h"
#include "../sound/sb.h"
#include "keys.h"
#include "loop.h"
#include "startup.h"
#include "texture.h"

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

// count * scale / elapsed, in that order; 0 when no time has passed, since nothing was measured.
static double Rate(double count, double scale, std::int64_t elapsed) {
    return elapsed > 0 ? count * scale / static_cast<double>(elapsed) : 0.0;
}

int main(int argc, char** argv) {
    display::ShowMem();
    for (const char* line : summary) std::printf("%s", line);
    std::fflush(stdout);
    // An extended key is taken whole.
    if (dos::getch() == keycodes::character::NONE) dos::getch();

    app::bitmap = static_cast<std::uint8_t*>(std::calloc(1, render::BITMAP_SIZE));
    display::Abort(app::bitmap == nullptr, "Failed to allocate bitmap");
    app::InitFiles(argc, argv);
    display::GraphMode();
    if (app::sb_ok) SoundPlay(app::s.freq, app::s.data, app::s.len);
    render::SetUpHide();
    display::SetPalette();
    app::Seek(app::currb);
    render::SetBackGround(app::bitmap);
    app::Seek(app::curr);
    render::color = static_cast<std::int8_t>(128);
    render::mode = 1;
    app::eye.radius = 0x20000;
    dos::clock();

    while (app::con) app::Pass();

    if (app::sb_initialised) sb_cleanup();
    display::TextMode();
    const std::int64_t t1 = dos::clock();
    const double frames = Rate(static_cast<double>(app::total), 1000000.0, t1);
    const std::int64_t t2 = dos::clock();
    const double kilo = Rate(static_cast<double>(render::pixels), 1000000.0 / 1000.0, t2);
    // Past 2^31 K pixels/s the figure is held at the largest that prints.
    const int kpixels = kilo < INT_MAX ? static_cast<int>(kilo) : INT_MAX;
    std::printf("%dK pixels/s %.2f frames/s\n", kpixels, frames);
    std::fflush(stdout);
    return 0;
}
