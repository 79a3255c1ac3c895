// plovik: one solid object, drawn in real time by the eye that circles it.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "../display/asm.h"
#include "../platform/dos.h"
#include "../render/vector.h"
#include "../sound/sb.h"
#include "test.h"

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
    ShowMem();
    for (const char* line : summary) std::printf("%s", line);
    std::fflush(stdout);
    if (dos::getch() == 0) dos::getch(); // an extended key is taken whole

    bitmap = static_cast<std::uint8_t*>(std::calloc(1, BITMAP_SIZE));
    Abort(bitmap == nullptr, "Failed to allocate bitmap");
    InitFiles(argc, argv);
    GraphMode();
    if (sb_ok) SoundPlay(s.freq, s.data, s.len);
    SetUpHide();
    SetPalette();
    Seek(currb);
    SetBackGround(bitmap);
    Seek(curr);
    color = static_cast<std::int8_t>(128);
    mode = 1;
    radius = 0x20000;
    dos::clock();

    while (con) Pass();

    if (sb_initialised) sb_cleanup();
    TextMode();
    const std::int64_t t1 = dos::clock();
    const double frames = Rate(static_cast<double>(total), 1000000.0, t1);
    const std::int64_t t2 = dos::clock();
    const double kilo = Rate(static_cast<double>(pixels), 1000000.0 / 1000.0, t2);
    // Past 2^31 K pixels/s the figure is held at the largest that prints.
    const int kpixels = kilo < INT_MAX ? static_cast<int>(kilo) : INT_MAX;
    std::printf("%dK pixels/s %.2f frames/s\n", kpixels, frames);
    std::fflush(stdout);
    return 0;
}
