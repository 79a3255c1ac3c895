// Double-buffered DMA playback: the sound goes to the card in pieces of at most 16,000 bytes,
// through two buffers in conventional memory that the card's interrupt swaps and refills.
#include "sb.h"
#include "sbstate.h"

namespace sb {

void SoundPlay(std::uint32_t rate, const std::uint8_t* data, std::int32_t length) {
    // Pieces of no bytes would wrap their count to 65,535 and play whatever the buffers held.
    if (!data || length <= 0) return;
    state.sb_doit = 0;
    // The handler clears the flag once the piece in progress has ended.
    while (state.sb_dma_active.load() != 0) {
    }
    sb_voice(1);
    sb_set_sample_rate(rate);
    state.sb_doit = 1;
    sb_play(data, length);
}

void sb_play(const std::uint8_t* data, std::int32_t length) {
    state.sb_curdata = state.sb_icurdata = data;
    state.sb_icurlength = length;
    state.sb_curlength = static_cast<std::uint32_t>(length);
    sb_fill_buffer(0);
    sb_fill_buffer(1);
    sb_play_buffer(0);
}

void sb_fill_buffer(std::int32_t i) {
    if (state.sb_curlength == 0) { // used up: the next piece starts the sound again
        state.sb_curdata = state.sb_icurdata;
        state.sb_curlength = static_cast<std::uint32_t>(state.sb_icurlength);
    }
    const std::uint32_t n = state.sb_curlength > PIECE ? PIECE : state.sb_curlength;
    state.sb_buflen[i] = static_cast<std::int32_t>(n);
    dos::dosmemput(state.sb_curdata, n, state.sb_buf[i]);
    state.sb_curdata += n;
    state.sb_curlength -= n;
}

void sb_play_buffer(std::int32_t i) {
    if (state.sb_doit == 0) {
        state.sb_dma_active = 0;
        return;
    }
    const int c = state.sb_dmachan;
    const std::uint32_t address = state.sb_buf[i];
    const std::uint32_t m = static_cast<std::uint32_t>(state.sb_buflen[i]) - 1;
    // The mask's read-modify-write and the flip-flop's byte pairs must not be split.
    dos::disable();
    dos::outportb(PIC_MASK,
                  dos::inportb(PIC_MASK) & static_cast<std::uint8_t>(~(1u << state.sb_irq)));
    dos::outportb(DMA_MASK, static_cast<std::uint8_t>(DMA_MASK_ON + c));
    dos::outportb(DMA_FLIPFLOP, 0);
    dos::outportb(DMA_MODE, static_cast<std::uint8_t>(DMA_SINGLE_READ + c));
    state.sb_bufnum = i;
    const auto base = static_cast<std::uint16_t>(2 * c);
    dos::outportb(DMA_PAGE[c], static_cast<std::uint8_t>(address >> 16));
    dos::outportb(base, static_cast<std::uint8_t>(address));
    dos::outportb(base, static_cast<std::uint8_t>(address >> 8));
    dos::outportb(base + 1, static_cast<std::uint8_t>(m));
    dos::outportb(base + 1, static_cast<std::uint8_t>(m >> 8));
    dos::outportb(DMA_MASK, static_cast<std::uint8_t>(c));
    dos::enable();
    // Normal speed plays the length it is given; high speed takes the length as the block size,
    // then a command of its own to start.
    sb_write_dsp(state.HIGHSPEED == 0 ? DSP_OUTPUT_8 : DSP_BLOCK_SIZE);
    sb_write_dsp(static_cast<std::uint8_t>(m));
    sb_write_dsp(static_cast<std::uint8_t>(m >> 8));
    if (state.HIGHSPEED != 0) sb_write_dsp(DSP_HIGHSPEED_OUT);
    state.sb_dma_active = 1;
}

void sb_intr_play() {
    const std::int32_t finished = state.sb_bufnum;
    dos::inportb(static_cast<std::uint16_t>(state.sb_ioaddr + DSP_STATUS)); // acknowledges the card
    // The other buffer, filled beforehand, starts at once; the copy comes after.
    sb_play_buffer(1 - finished);
    sb_fill_buffer(finished);
    dos::outportb(PIC_COMMAND, PIC_EOI);
    dos::enable();
}

std::int32_t sb_read_counter() {
    const auto port = static_cast<std::uint16_t>(2 * state.sb_dmachan + 1);
    dos::outportb(DMA_FLIPFLOP, 0);
    const std::int32_t low = dos::inportb(port);
    const std::int32_t high = dos::inportb(port);
    return low | high << 8;
}

} // namespace sb
