// The animated GIF of a run, written through giflib as the frames come. Each frame waits until
// the next one gives it its delay; it is stored as the rectangle around the pixels that changed
// since the frame before, whole where the palette changed (pixels outside the rectangle keep the
// colours they were drawn in), with a table of its own where its palette is not the first one.

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/pc/machine.h"

namespace gif {

namespace {

constexpr int MIN_DELAY = 2;         // hundredths: browsers slow faster frames down
constexpr int MAX_DELAY = 65535;     // what a frame's delay field holds
constexpr std::int64_t TICK = 10000; // microseconds in a hundredth

struct Frame {
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 768> dac{};
    bool operator==(const Frame&) const = default;
};

struct Movie {
    GifFileType* file = nullptr;
    bool failed = false;
    bool started = false; // the screen and the loop are written
    int width = 0, height = 0;
    std::array<std::uint8_t, 768> first_dac{}; // the global colour table
    Frame shown;                               // the picture once the frames written are shown
    Frame pending;                             // the frame that waits for its delay
    bool have_pending = false;
    std::int64_t pending_start = 0; // hundredths from the first frame
    std::int64_t origin = 0;        // the first frame's time
    int written = 0;
    std::string path;
};

// Allocated once and never destroyed: the movie may be completed from an exit handler.
Movie& movie() {
    static Movie* m = new Movie;
    return *m;
}

// A colour table of the DAC, each level widened as the PNG dumps widen it.
ColorMapObject* colour_table(const std::array<std::uint8_t, 768>& dac) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {machine::widen(dac[3 * i]), machine::widen(dac[3 * i + 1]),
                      machine::widen(dac[3 * i + 2])};
    return GifMakeMapObject(256, colours);
}

void check(Movie& m, int result) {
    if (result == GIF_ERROR) m.failed = true;
}

void start(Movie& m) {
    m.started = true;
    EGifSetGifVersion(m.file, true);
    ColorMapObject* table = colour_table(m.first_dac);
    check(m, EGifPutScreenDesc(m.file, m.width, m.height, 8, 0, table));
    GifFreeMapObject(table);
    // Loops for ever.
    static const char netscape[] = "NETSCAPE2.0";
    static const unsigned char loop[3] = {1, 0, 0};
    check(m, EGifPutExtensionLeader(m.file, APPLICATION_EXT_FUNC_CODE));
    check(m, EGifPutExtensionBlock(m.file, 11, netscape));
    check(m, EGifPutExtensionBlock(m.file, 3, loop));
    check(m, EGifPutExtensionTrailer(m.file));
}

// One image of the file: the rectangle of `f` at left, top, w x h, shown for delay hundredths.
void put_image(Movie& m, Frame& f, int left, int top, int w, int h, int delay) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT; // the next frame is drawn over this one
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    check(m, EGifPutExtension(m.file, GRAPHICS_EXT_FUNC_CODE, 4, extension));
    ColorMapObject* table = f.dac == m.first_dac ? nullptr : colour_table(f.dac);
    if (!table && m.file->Image.ColorMap) {
        // giflib drops the copy it keeps of the last image's own table, unfreed, when the next
        // image has none.
        GifFreeMapObject(m.file->Image.ColorMap);
        m.file->Image.ColorMap = nullptr;
    }
    check(m, EGifPutImageDesc(m.file, left, top, w, h, false, table));
    if (table) GifFreeMapObject(table);
    for (int y = top; y < top + h && !m.failed; ++y)
        check(m, EGifPutLine(m.file, f.pixels.data() + static_cast<std::size_t>(y) * m.width + left,
                             w));
}

// Writes the pending frame, lasting delay hundredths.
void put_pending(Movie& m, std::int64_t delay) {
    if (m.failed) return;
    if (!m.started) start(m);
    Frame& f = m.pending;
    int left = 0, top = 0, right = m.width, bottom = m.height;
    if (m.written > 0 && f.dac == m.shown.dac) {
        // The rectangle around the pixels that changed.
        left = m.width, top = m.height, right = 0, bottom = 0;
        for (int y = 0; y < m.height; ++y) {
            const std::uint8_t* now = f.pixels.data() + static_cast<std::size_t>(y) * m.width;
            const std::uint8_t* before = m.shown.pixels.data() + (now - f.pixels.data());
            int x0 = 0, x1 = m.width;
            while (x0 < x1 && now[x0] == before[x0]) ++x0;
            if (x0 == x1) continue;
            while (now[x1 - 1] == before[x1 - 1]) --x1;
            left = std::min(left, x0);
            right = std::max(right, x1);
            top = std::min(top, y);
            bottom = y + 1;
        }
        if (right <= left) left = top = 0, right = bottom = 1; // the same picture again
    }
    // A delay past what one image holds goes on in images of one unchanged pixel.
    for (bool first = true; delay > 0 && !m.failed; first = false) {
        int part = static_cast<int>(std::min<std::int64_t>(delay, MAX_DELAY));
        if (first)
            put_image(m, f, left, top, right - left, bottom - top, part);
        else
            put_image(m, f, 0, 0, 1, 1, part);
        delay -= part;
    }
    m.shown = f;
    ++m.written;
}

} // namespace

bool open(const std::string& path) {
    Movie& m = movie();
    if (m.file) finish(0);
    m = Movie{};
    // Opened here rather than by giflib, which would make the file readable by its owner only.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    int error = 0;
    m.file = EGifOpenFileHandle(fd, &error);
    if (!m.file) ::close(fd);
    m.path = path;
    return m.file != nullptr;
}

void frame(const std::uint8_t* pixels, int width, int height, const std::uint8_t* dac,
           std::int64_t microseconds) {
    Movie& m = movie();
    if (!m.file || m.failed || width <= 0 || height <= 0) return;
    if (!m.have_pending && m.written == 0) {
        m.width = width;
        m.height = height;
        m.origin = microseconds;
        std::copy(dac, dac + 768, m.first_dac.begin());
    }
    if (width != m.width || height != m.height) return;
    Frame next;
    next.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    std::copy(dac, dac + 768, next.dac.begin());
    if (!m.have_pending) {
        m.pending = std::move(next);
        m.have_pending = true;
        m.pending_start = 0;
        return;
    }
    if (next == m.pending) return; // the frame on the screen goes on
    std::int64_t at = (std::max(microseconds, m.origin) - m.origin + TICK / 2) / TICK;
    std::int64_t start = std::max(at, m.pending_start + MIN_DELAY);
    if (start > at + 1) {
        m.pending = std::move(next); // in place of a frame that would be shown too briefly
        return;
    }
    put_pending(m, start - m.pending_start);
    m.pending = std::move(next);
    m.pending_start = start;
}

bool finish(std::int64_t microseconds) {
    Movie& m = movie();
    if (!m.file) return false;
    if (m.have_pending) {
        std::int64_t at = (std::max(microseconds, m.origin) - m.origin + TICK / 2) / TICK;
        put_pending(m, std::max<std::int64_t>(at - m.pending_start, MIN_DELAY));
        m.have_pending = false;
    }
    int error = 0;
    bool ok = EGifCloseFile(m.file, &error) == GIF_OK && !m.failed;
    m.file = nullptr;
    // Without a frame there is no picture to show: the file stays empty rather than hold the
    // bare end mark that closing wrote.
    if (!m.started && ::truncate(m.path.c_str(), 0) != 0) ok = false;
    return ok;
}

int frames_written() {
    return movie().written;
}

} // namespace gif
