// Reads back the animated GIF files the platform writes, frame by frame as a viewer shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifMovie {
    int width = 0, height = 0;
    bool loops = false;               // a NETSCAPE2.0 block that repeats for ever
    std::vector<std::uint8_t> global; // the global colour table, 3 bytes per entry
    struct Frame {
        // The whole screen after this image: the palette index each pixel was last drawn with,
        // and the colour it shows.
        std::vector<std::uint8_t> pixels, rgb;
        std::vector<std::uint8_t> table; // the colours of this image: its own, or the global ones
        bool own_table = false;
        int left = 0, top = 0, width = 0, height = 0; // the rectangle this image drew
        int delay = 0;                                // hundredths of a second
        int disposal = 0;
        bool transparent = false;
    };
    std::vector<Frame> frames;
};

// False with the reason in error when the file is no GIF that giflib reads whole.
bool ReadGifMovie(const std::string& path, GifMovie* out, std::string* error);
