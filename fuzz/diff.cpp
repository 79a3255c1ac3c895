// The same fuzzed scenes through the program and through the reference model: any byte of
// difference in the screen, the background, the span tables, the pixel count, the eye or the
// light is a finding, and so is one of them ending where the other does not.
#include <cstring>
#include <string>

#include "app/loop.h"
#include "common.h"
#include "display/display.h"
#include "harness.h"
#include "model.h"
#include "render/frame.h"
#include "render/object.h"
#include "scene.h"
#include "tests/support/against_model.h"

using namespace app;
using namespace render;
using namespace display;

namespace fuzz {

int Diff(const std::uint8_t* data, std::size_t size) {
    const Scene s = Decode(data, size);
    Survive survive;
    try {
        Stage(s);
    } catch (const Ended&) {
        Release();
        return 0; // the loader refused the object: nothing to draw
    }
    model::Screen m;
    m.init(MAXX, MAXY);
    pixels = 0;
    m.pixels = 0;
    model::set_background(m, s.back.empty() ? nullptr : s.back.data());
    std::string what = Difference(m);
    FUZZ_CHECK(what.empty(), "background: " + what);
    const model::Object o = ModelOf();
    bool ended = false;
    for (const MethodSetting& method : TabCycle()) {
        for (int k = 0; k < s.frames && !ended; ++k) {
            const std::string frame =
                std::string(METHOD_RULES[method.method].name) + ", frame " + std::to_string(k);
            Aim(s, method, k);
            const model::Camera cam = CameraNow(&what);
            FUZZ_CHECK(what.empty(), frame + ": " + what);
            bool program_ended = false, model_ended = false;
            try {
                Refresh(s.texture.data());
            } catch (const Ended&) {
                program_ended = true;
            }
            try {
                model::refresh(m, o, cam, s.texture.data());
            } catch (const model::Fatal&) {
                model_ended = true;
            }
            FUZZ_CHECK(program_ended == model_ended,
                       frame +
                           (program_ended ? ": only the program ended" : ": only the model ended"));
            ended = program_ended;
            if (ended) break; // text mode now: no screen to compare
            what = Difference(m);
            FUZZ_CHECK(what.empty(), frame + ": " + what);
        }
        if (ended) break;
    }
    Release();
    return 0;
}

} // namespace fuzz
