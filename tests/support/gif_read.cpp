/*
 * Decodes a GIF through giflib and paints its images in order onto one screen-sized canvas,
 * keeping a copy of the canvas after each as a frame. Failures return false with a reason in
 * error: one in opening or decoding leaves the caller's movie untouched, a rejected image leaves
 * the frames before it in place.
 */
#include "gif_read.h"

#include <gif_lib.h>

#include <cstring>

namespace {

void TableBytes(const ColorMapObject* map, std::vector<std::uint8_t>* bytes) {
    bytes->clear();
    if (!map) return;
    for (int i = 0; i < map->ColorCount; ++i)
        bytes->insert(bytes->end(),
                      {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
}

} // namespace

bool ReadGifMovie(const std::string& path, GifMovie* out, std::string* error) {
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) {
        *error = std::string("cannot open: ") + GifErrorString(code);
        return false;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        *error = std::string("cannot decode: ") + GifErrorString(gif->Error);
        // Closing frees the handle, so its Error has to be read first.
        DGifCloseFile(gif, &code);
        return false;
    }
    *out = GifMovie{};
    out->width = gif->SWidth;
    out->height = gif->SHeight;
    TableBytes(gif->SColorMap, &out->global);
    const std::size_t area = static_cast<std::size_t>(out->width) * out->height;
    // Both buffers outlive the loop's passes, so a pixel that an image does not cover keeps what
    // earlier images drew.
    std::vector<std::uint8_t> pixels(area, 0), rgb(3 * area, 0);
    bool ok = true;
    for (int i = 0; i < gif->ImageCount && ok; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            // The loop block: "NETSCAPE2.0", then a sub-block 1, count low, count high.
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < image.ExtensionBlockCount) {
                const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
                // giflib keeps the sub-block as the next extension entry. Bytes 1, 0, 0 set loops;
                // 1, 5, 0, a count of five, clear it.
                out->loops = data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 &&
                             data.Bytes[2] == 0;
            }
        }
        GifMovie::Frame f;
        GraphicsControlBlock control{};
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
            f.delay = control.DelayTime;
            f.disposal = control.DisposalMode;
            f.transparent = control.TransparentColor != NO_TRANSPARENT_COLOR;
        }
        const GifImageDesc& d = image.ImageDesc;
        f.left = d.Left;
        f.top = d.Top;
        f.width = d.Width;
        f.height = d.Height;
        f.own_table = d.ColorMap != nullptr;
        TableBytes(d.ColorMap ? d.ColorMap : gif->SColorMap, &f.table);
        // 768 bytes are 256 entries of 3, so even index 255, at bytes 765 to 767, lies inside the
        // table. The rectangle test keeps the writes below inside the canvas.
        if (d.Interlace || d.Left < 0 || d.Top < 0 || d.Left + d.Width > out->width ||
            d.Top + d.Height > out->height || f.table.size() != 768) {
            *error = "image " + std::to_string(i) + " is interlaced, outside the screen or " +
                     "has no 256-colour table";
            ok = false;
            break;
        }
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                std::uint8_t index = image.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
                // On a 320-wide screen, x 5, y 1 of an image at left 10, top 2 lands at 3 * 320 +
                // 15 = 975, its colour at byte 2925.
                std::size_t at = static_cast<std::size_t>(d.Top + y) * out->width + d.Left + x;
                pixels[at] = index;
                std::memcpy(&rgb[3 * at], &f.table[3 * index], 3);
            }
        f.pixels = pixels;
        f.rgb = rgb;
        out->frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &code);
    return ok;
}
