#include "quantise.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quantise {

bool Kept(int entry) {
    return entry == 0 || (entry >= 16 && entry <= 191);
}

namespace {

struct Colour {
    int r, g, b; // 8-bit
};

Colour Entry(const gfx::Palette& p, int i) {
    return {gfx::Widen(p[3 * i]), gfx::Widen(p[3 * i + 1]), gfx::Widen(p[3 * i + 2])};
}

int Distance(Colour a, Colour b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Weighted by how strongly the eye takes each primary, so that a brown moves to a darker
// brown rather than to a red of the same sum.
int Difference(Colour a, Colour b) {
    return 2 * (a.r - b.r) * (a.r - b.r) + 4 * (a.g - b.g) * (a.g - b.g) +
           3 * (a.b - b.b) * (a.b - b.b);
}

// The entry of the palette nearest the colour; the lowest on a tie.
int Nearest(const gfx::Palette& p, Colour c) {
    int best = 0, best_distance = Difference(Entry(p, 0), c);
    for (int i = 1; i < 256; ++i) {
        int d = Difference(Entry(p, i), c);
        if (d < best_distance) best = i, best_distance = d;
    }
    return best;
}

std::uint8_t Level(int v8) {
    return static_cast<std::uint8_t>((v8 * 63 + 127) / 255);
}

template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
using Attr = std::unique_ptr<liq_attr, Deleter<liq_attr, liq_attr_destroy>>;
using Histogram = std::unique_ptr<liq_histogram, Deleter<liq_histogram, liq_histogram_destroy>>;
using Image = std::unique_ptr<liq_image, Deleter<liq_image, liq_image_destroy>>;
using Quantised = std::unique_ptr<liq_result, Deleter<liq_result, liq_result_destroy>>;

constexpr int kStayingWeight = 2; // two pixels of a staying bitmap count as one of a picture

} // namespace

bool Quantise(const std::vector<picture::Rgb>& pictures, const gfx::Palette& base,
              bool keep_palette, const std::array<int, 256>& busy, Result* out,
              std::string* error) {
    Result result;
    result.palette = base;

    // The free entries, those no remaining bitmap uses first.
    std::vector<int> free;
    if (!keep_palette) {
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 256; ++i)
                if (!Kept(i) && (busy[i] > 0) == (pass == 1)) free.push_back(i);
    }
    // Kept colours go in as fixed colours, each once.
    std::vector<Colour> fixed;
    for (int i = 0; i < 256; ++i) {
        if (!keep_palette && !Kept(i)) continue;
        Colour c = Entry(base, i);
        bool seen = false;
        for (const Colour& f : fixed) seen = seen || Distance(f, c) == 0;
        if (!seen) fixed.push_back(c);
    }

    Attr attr(liq_attr_create());
    if (!attr) {
        *error = "cannot start the colour quantiser";
        return false;
    }
    liq_set_max_colors(attr.get(), static_cast<int>(fixed.size() + free.size()));
    liq_set_speed(attr.get(), 1);             // the pictures are small: the best it does
    liq_set_min_posterization(attr.get(), 2); // the DAC has 6 bits a colour
    Histogram histogram(liq_histogram_create(attr.get()));
    for (const Colour& f : fixed) {
        liq_color c = {static_cast<unsigned char>(f.r), static_cast<unsigned char>(f.g),
                       static_cast<unsigned char>(f.b), 255};
        liq_histogram_add_fixed_color(histogram.get(), c, 0);
    }
    std::vector<std::vector<std::uint8_t>> rgba(pictures.size());
    std::vector<Image> images;
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        const picture::Rgb& p = pictures[n];
        for (std::size_t i = 0; i < p.rgb.size() / 3; ++i)
            rgba[n].insert(rgba[n].end(), {p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2], 255});
        images.emplace_back(
            liq_image_create_rgba(attr.get(), rgba[n].data(), p.width, p.height, 0));
        if (!images.back() ||
            liq_histogram_add_image(histogram.get(), attr.get(), images.back().get()) != LIQ_OK) {
            *error = "the colour quantiser does not take the pictures";
            return false;
        }
    }
    // The colours of the free entries that staying bitmaps use, weighed lightly: the pictures
    // come first, but a few of the new colours go where those bitmaps need them.
    std::vector<liq_histogram_entry> staying;
    for (int i : free)
        if (busy[i] > 0) {
            Colour c = Entry(base, i);
            staying.push_back({{static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                static_cast<unsigned char>(c.b), 255},
                               static_cast<unsigned>(std::max(1, busy[i] / kStayingWeight))});
        }
    if (!staying.empty())
        liq_histogram_add_colors(histogram.get(), attr.get(), staying.data(),
                                 static_cast<int>(staying.size()), 0);
    liq_result* raw = nullptr;
    if (liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK) {
        *error = "the colour quantiser found no palette for the pictures";
        return false;
    }
    Quantised quantised(raw);
    liq_set_dithering_level(quantised.get(), 1.0f);
    const liq_palette* chosen = liq_get_palette(quantised.get());

    // Each colour of the quantiser's palette to an entry: a fixed colour to the entry that
    // holds it, a new one to the next free entry.
    std::vector<std::uint8_t> entry_of(chosen->count);
    std::size_t next = 0;
    for (unsigned k = 0; k < chosen->count; ++k) {
        Colour c = {chosen->entries[k].r, chosen->entries[k].g, chosen->entries[k].b};
        int nearest = 0, nearest_distance = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            if (!keep_palette && !Kept(i)) continue;
            int d = Distance(Entry(base, i), c);
            if (d < nearest_distance) nearest = i, nearest_distance = d;
        }
        // Fixed colours come back as given, give or take the rounding of 6 to 8 bits.
        if (nearest_distance <= 3 || next == free.size()) {
            entry_of[k] = static_cast<std::uint8_t>(nearest);
            continue;
        }
        int i = free[next++];
        result.palette[3 * i] = Level(c.r);
        result.palette[3 * i + 1] = Level(c.g);
        result.palette[3 * i + 2] = Level(c.b);
        result.changed[i] = result.palette[3 * i] != base[3 * i] ||
                            result.palette[3 * i + 1] != base[3 * i + 1] ||
                            result.palette[3 * i + 2] != base[3 * i + 2];
        entry_of[k] = static_cast<std::uint8_t>(i);
    }

    for (std::size_t n = 0; n < pictures.size(); ++n) {
        const picture::Rgb& p = pictures[n];
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(p.width) * p.height);
        if (liq_write_remapped_image(quantised.get(), images[n].get(), indices.data(),
                                     indices.size()) != LIQ_OK) {
            *error = "the colour quantiser could not map a picture";
            return false;
        }
        for (std::uint8_t& v : indices) v = entry_of[v];
        result.pixels.push_back(std::move(indices));
    }
    *out = std::move(result);
    return true;
}

int Remap(gfx::Bitmap* bitmap, const gfx::Palette& before, const Result& after) {
    int moved = 0;
    std::array<int, 256> to{};
    for (int i = 0; i < 256; ++i)
        to[i] = after.changed[i] ? Nearest(after.palette, Entry(before, i)) : i;
    for (std::uint8_t& v : bitmap->pixels)
        if (to[v] != v) {
            v = static_cast<std::uint8_t>(to[v]);
            ++moved;
        }
    return moved;
}

} // namespace quantise
