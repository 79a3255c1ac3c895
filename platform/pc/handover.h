// Frames handed from the main flow to a display that shows them on a thread of its own (the
// window). The program draws straight into the frame buffer and never waits for the display, so
// the display never reads the frame buffer or the DAC: it asks for a frame, and the main flow,
// at a moment when it is not drawing, copies both into a frame of the hand-over and publishes it.
// A frame shown is therefore always a whole pass, never half of one and half of the next.
//
// The moments: every key test of the frame loop, when a frame was asked for (otherwise the key
// test costs one flag test); every mode set, with the last picture of the mode left and the blank
// screen of the mode set; and every wait for a key that no key in the buffer answers. The display
// asks once per refresh, so the main flow copies a frame at most at the display's rate.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace handover {

struct Frame {
    int width = 0, height = 0;           // in the text mode the text screen's 640 x 400
    std::vector<std::uint8_t> pixels;    // width x height palette indices, row after row
    std::array<std::uint8_t, 768> dac{}; // the 256 DAC registers, 6-bit levels
    bool text = false; // the text screen as the character generator draws it, in its colours
    // The key tests made before the frame was published. At a key test that is the pass whose
    // drawing the frame holds, the number a frame dump of that pass bears.
    int pass = 0;
};

// --- The display's thread

// Asks the main flow for its next whole frame.
void ask();
// The frame published since the last take, swapped into *frame (whose old buffers the next
// publication reuses); false, *frame untouched, when nothing new was published.
bool take(Frame* frame);

// --- The main flow

// At each key test, before the pass is counted: publishes when a frame was asked for.
void at_key_test();
// Publishes the frame buffer and the DAC as they are now.
void publish();

// Called on the main flow at every publication, with the frame's pass: the frame buffer and the
// DAC are then exactly the frame published. Null: nothing is called.
using Hook = void (*)(int pass);
void set_hook(Hook hook);
// Frames published since power-on.
std::uint64_t published();
// A display without a thread of its own (the page) shows the frame buffer itself, on the main
// flow; each frame it shows counts as a publication of the given pass.
void shown_directly(int pass);

// Power-on: nothing published, nothing asked for; the hook stays.
void power_on();

} // namespace handover
