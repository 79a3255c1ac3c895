/*
 * Plays sounds through the driver on an emulated card and compares the recorded port accesses and
 * the captured audio with what they should be. A test starts the host, initialises the driver,
 * calls SoundPlay and then moves card time forward by a number of bytes turned into microseconds.
 * Expected builds the port trace access by access, while AfterInit cuts the recorded trace to the
 * same starting point and fills in the values that vary by machine. AfterInit therefore has to run
 * before Expected's building methods, which use those values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/card.h"
#include "tests/support/wavfile.h"

namespace {

using namespace card_test;
using namespace wav_test;
using namespace sb;

using SoundDriverPlayback = CardTest;

// The pointer goes into s itself, so the string has to outlive every use of it; a temporary would
// leave it dangling.
const std::uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The pieces a sound of n bytes is cut into, pass after pass, for the first count pieces.
std::vector<int> Pieces(int n, int count) {
    // For 40000 the pieces are 16000, 16000, 8000 and then 16000 again: a pass ends with its short
    // remainder, and the next pass never fills it up. For 16001 they alternate between 16000 and
    // 1.
    std::vector<int> out;
    int left = n;
    while (static_cast<int>(out.size()) < count) {
        if (left == 0) left = n;
        const int piece = std::min(left, 16000);
        out.push_back(piece);
        left -= piece;
    }
    return out;
}

// What the driver must do on the ports, busy polls left out, for the card at 0x220.
struct Expected {
    // These defaults match the card as Start sets it up without a settings string. AfterInit looks
    // up the page port by dma, so a different channel has to be set before that call.
    int irq = 7, dma = 1;
    int pic = 0xFF;  // the 8259's mask as the driver first finds it
    int page0 = 0;   // the page of buffer 0; buffer 1 is the next
    bool rm = false; // interrupts arrive through the real-mode vector
    std::vector<Access> t;

    void Dsp(int v) { t.push_back(Out(0x22C, v)); }
    // Speaker on (0xD1), then the time constant (0x40 and its value). This comes once per sound,
    // not once per piece, which makes 0xD1 a usable mark for where playback begins.
    void Start(int constant) {
        Dsp(0xD1);
        Dsp(0x40);
        Dsp(constant);
    }
    void Piece(int buffer, int length, bool high) {
        // Both the 8237 and the DSP take the length minus one, low byte first: 16000 becomes
        // 15999, or 0x3E7F, sent as 0x7F and 0x3E.
        const int m = length - 1;
        t.push_back(In(0x21));
        // Only the card's own bit is cleared and the others keep their state: a mask of 0xFF with
        // IRQ 7 becomes 0x7F. Clearing it again for a later piece gives the same value.
        t.push_back(Out(0x21, pic & ~(1 << irq)));
        // The channel is masked while it is reprogrammed and opened again only after page, address
        // and count are in place. The write to 0x0C resets the byte flip-flop, without which the
        // low and high halves of address and count could be swapped.
        t.push_back(Out(0x0A, 4 + dma));
        t.push_back(Out(0x0C, 0));
        t.push_back(Out(0x0B, 0x48 + dma));
        t.push_back(Out(sound_test::kPage[dma], page0 + buffer));
        // Both address bytes are 0, so each buffer begins at the start of its page, and the page
        // alone tells the two buffers apart.
        t.push_back(Out(2 * dma, 0));
        t.push_back(Out(2 * dma, 0));
        t.push_back(Out(2 * dma + 1, m & 0xFF));
        t.push_back(Out(2 * dma + 1, m >> 8 & 0xFF));
        t.push_back(Out(0x0A, dma));
        // At normal speed 0x14 takes the count and starts playing. At high speed 0x48 only sets
        // the block size, and 0x91 has to follow to start it.
        Dsp(high ? 0x48 : 0x14);
        Dsp(m & 0xFF);
        Dsp(m >> 8 & 0xFF);
        if (high) Dsp(0x91);
    }
    void Interrupt() {
        t.push_back(Irq(irq, rm));
        // Reading 0x22E acknowledges the interrupt at the card; the 8259 gets its own
        // acknowledgement separately, after the next piece has been started.
        t.push_back(In(0x22E));
    }
    void EndOfInterrupt() { t.push_back(Out(0x20, 0x20)); }
    // SoundPlay and then `interrupts` pieces ended, each starting the next.
    void Play(int constant, bool high, const std::vector<int>& pieces, int interrupts) {
        // Needs at least interrupts + 1 pieces, since the piece started by the last interrupt is
        // expected too. Buffers alternate from 0, so piece 3 is in buffer 1.
        Start(constant);
        Piece(0, pieces[0], high);
        for (int k = 1; k <= interrupts; ++k) {
            Interrupt();
            Piece(k % 2, pieces[k], high);
            EndOfInterrupt();
        }
    }
};

// The trace after sb_init: where the driver's own work starts, with the values the expectation
// needs read from it.
std::vector<Access> AfterInit(const std::vector<Access>& trace, Expected* e) {
    // Without any 0xD1 write the result is empty, and pic and page0 keep their defaults.
    std::vector<Access> t = WithoutPolls(trace);
    auto from = std::find(t.begin(), t.end(), Out(0x22C, 0xD1));
    std::vector<Access> out(from, t.end());
    auto pic = std::find(out.begin(), out.end(), In(0x21));
    if (pic != out.end()) e->pic = pic->value;
    for (const Access& a : out)
        if (a.kind == Access::Out && a.port == sound_test::kPage[e->dma]) {
            // The first page written belongs to buffer 0. It is taken from the trace, so the
            // comparison checks that buffer 1 uses the next page and that later pieces return to
            // the same two pages, not which page was allocated.
            e->page0 = a.value;
            break;
        }
    return out;
}

int Interrupts(const std::vector<Access>& t) {
    return static_cast<int>(
        std::count_if(t.begin(), t.end(), [](const Access& a) { return a.kind == Access::Irq; }));
}

// Multiplies before dividing and in 64 bits: 16000 bytes already give 16,000,000,000, too much for
// 32 bits. The result is rounded down, and rate must not be 0.
std::int64_t Microseconds(std::int64_t bytes, std::uint32_t rate) {
    return bytes * 1000000 / rate;
}

TEST_F(SoundDriverPlayback, PiecesPassAfterPass) {
    const struct {
        int length;
        std::uint32_t rate;
        int constant;
        bool high;
        bool in_bios;
    } cases[] = {
        {16000, 22050, 0xD3, false, false}, {16001, 44100, 0xE9, true, false},
        {5000, 22050, 0xD3, false, false},  {40000, 22050, 0xD3, false, false},
        {44096, 11025, 0xA6, false, false}, {40000, 44100, 0xE9, true, true},
        {16001, 8000, 0x83, false, true},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.length) + " bytes at " + std::to_string(c.rate);
        Start();
        ASSERT_EQ(Init(), 0x220);
        host::set_in_bios(c.in_bios);
        const std::string sound = Pattern(static_cast<std::size_t>(c.length));
        const std::vector<int> pieces = Pieces(c.length, 12);
        const std::uint32_t card = CardRate(c.constant, c.high);
        std::int64_t seven = 0;
        for (int k = 0; k < 7; ++k) seven += pieces[k];
        SoundPlay(c.rate, Bytes(sound), c.length);
        // Stops in the middle of the eighth piece, away from a piece boundary. The number of
        // interrupts is then read from the trace, and six or seven are accepted.
        host::advance_card(Microseconds(seven, card) + Microseconds(pieces[7], card) / 2);

        Expected e;
        e.rm = c.in_bios;
        const std::vector<Access> trace = AfterInit(Trace(), &e);
        const int ended = Interrupts(trace);
        EXPECT_GE(ended, 6) << what;
        EXPECT_LE(ended, 7) << what;
        e.Play(c.constant, c.high, pieces, ended);
        EXPECT_EQ(trace, e.t) << what;

        const Capture audio = ReadCapture(audio_path);
        ASSERT_TRUE(audio.ok) << what;
        EXPECT_EQ(audio.rate, card) << what;
        EXPECT_EQ(audio.channels, 1) << what;
        EXPECT_EQ(audio.bits, 8) << what;
        std::int64_t done = 0;
        for (int k = 0; k < ended; ++k) done += pieces[k];
        EXPECT_GE(static_cast<std::int64_t>(audio.samples.size()), done) << what;
        // The capture holds all the finished pieces plus at most the one in progress, which is
        // pieces[ended].
        EXPECT_LE(static_cast<std::int64_t>(audio.samples.size()), done + pieces[ended]) << what;
        EXPECT_TRUE(audio.samples == Repeated(sound, audio.samples.size())) << what;
        // Each case starts the host afresh, so it is taken down here; the framework calls TearDown
        // once more after the last case, or after a failed ASSERT has left the loop.
        TearDown();
    }
}

// 16,000 bytes are counted as 15,999 by the 8237 and by the DSP alike.
TEST_F(SoundDriverPlayback, CountOfAFullPiece) {
    Start();
    ASSERT_EQ(Init(), 0x220);
    const std::string sound(16000, '\x80');
    SoundPlay(22050, Bytes(sound), 16000);
    const std::vector<Access> t = WithoutPolls(Trace());
    // The search needs adjacent entries, hence the trace without polls. The final write to 0x0A
    // shows that the count was loaded before channel 1 was opened.
    const std::vector<Access> dma = {Out(0x03, 0x7F), Out(0x03, 0x3E), Out(0x0A, 0x01)};
    const std::vector<Access> dsp = {Out(0x22C, 0x14), Out(0x22C, 0x7F), Out(0x22C, 0x3E)};
    EXPECT_NE(std::search(t.begin(), t.end(), dma.begin(), dma.end()), t.end());
    EXPECT_NE(std::search(t.begin(), t.end(), dsp.begin(), dsp.end()), t.end());
}

// At normal speed the constants fit 256 - 1000000 / rate with the quotient rounded down: 22050
// gives 45, so 211, or 0xD3. Rates too low for a byte stay at 0x00, rate 0 included, and very high
// ones at 0xFF. High speed begins just above 37000.
TEST_F(SoundDriverPlayback, TimeConstants) {
    const struct {
        std::uint32_t rate;
        int constant;
        bool high;
    } cases[] = {
        {8000, 0x83, false},   {11025, 0xA6, false},    {22050, 0xD3, false},
        {37000, 0xE5, false},  {37001, 0xE4, true},     {44100, 0xE9, true},
        {3907, 0x01, false},   {3906, 0x00, false},     {3905, 0x00, false},
        {1000, 0x00, false},   {1, 0x00, false},        {0, 0x00, false},
        {1000000, 0xFF, true}, {256000000, 0xFF, true}, {4000000000u, 0xFF, true},
    };
    const std::string sound = Pattern(300);
    for (const auto& c : cases) {
        Start();
        ASSERT_EQ(Init(), 0x220);
        SoundPlay(c.rate, Bytes(sound), 300);
        // 100 of the 300 bytes are played, so the first piece is still running; only the start of
        // the trace is compared.
        host::advance_card(Microseconds(100, CardRate(c.constant, c.high)));
        Expected e;
        const std::vector<Access> trace = AfterInit(Trace(), &e);
        e.Start(c.constant);
        e.Piece(0, 300, c.high);
        ASSERT_GE(trace.size(), e.t.size()) << c.rate;
        EXPECT_EQ(std::vector<Access>(trace.begin(), trace.begin() + e.t.size()), e.t) << c.rate;
        const Capture audio = ReadCapture(audio_path);
        EXPECT_EQ(audio.rate, CardRate(c.constant, c.high)) << c.rate;
        EXPECT_TRUE(audio.samples == Repeated(sound, audio.samples.size())) << c.rate;
        TearDown();
    }
}

// A second sound waits for the piece in progress; then it starts from its first byte in buffer 0,
// here at normal speed after a first sound at high speed.
TEST_F(SoundDriverPlayback, SecondSoundAfterThePieceInProgress) {
    Start();
    ASSERT_EQ(Init(), 0x220);
    std::string first = Pattern(40000), second = Pattern(5000);
    // Flipping bits makes the second sound differ from the plain pattern, so that leftovers of the
    // first would show in the capture.
    for (char& b : second) b = static_cast<char>(b ^ 0x55);
    const std::uint32_t fast = CardRate(0xE9, true), slow = CardRate(0xD3, false);
    SoundPlay(44100, Bytes(first), 40000);
    host::advance_card(Microseconds(16000 + 8000, fast)); // halfway through the second piece
    // The clock runs during this call because SoundPlay waits in it for the piece to end;
    // afterwards the test moves time itself again.
    host::set_card_clock(1);
    SoundPlay(22050, Bytes(second), 5000);
    host::set_card_clock(0);
    host::advance_card(Microseconds(3 * 5000 + 2500, slow));

    Expected e;
    const std::vector<Access> trace = AfterInit(Trace(), &e);
    e.Play(0xE9, true, {16000, 16000}, 1);
    // The second piece ends with the stop asked for: nothing is started.
    e.Interrupt();
    e.EndOfInterrupt();
    // Two interrupts belong to the first sound, so only the rest are counted as pieces of the
    // second.
    const int before = Interrupts(e.t);
    e.Play(0xD3, false, Pieces(5000, 8), Interrupts(trace) - before);
    EXPECT_EQ(trace, e.t);

    const Capture audio = ReadCapture(audio_path);
    ASSERT_GE(audio.samples.size(), 32000u + 15000u);
    EXPECT_TRUE(audio.samples.substr(0, 32000) == first.substr(0, 32000));
    const std::string rest = audio.samples.substr(32000);
    EXPECT_TRUE(rest == Repeated(second, rest.size()));
}

// At shut-down the piece in progress is stopped before its buffers are given back: no byte more
// is played and no interrupt comes, at either speed.
TEST_F(SoundDriverPlayback, CleanupStopsThePiece) {
    const struct {
        std::uint32_t rate;
        int constant;
        bool high;
    } cases[] = {{22050, 0xD3, false}, {44100, 0xE9, true}};
    const std::string sound = Pattern(40000);
    for (const auto& c : cases) {
        Start();
        ASSERT_EQ(Init(), 0x220);
        const std::uint32_t card = CardRate(c.constant, c.high);
        SoundPlay(c.rate, Bytes(sound), 40000);
        host::advance_card(Microseconds(8000, card));
        ASSERT_EQ(sb_cleanup(), 1);
        // Far longer than the 8000 bytes left of the piece: had it gone on, its interrupt and more
        // samples would appear.
        host::advance_card(Microseconds(40000, card));
        EXPECT_EQ(host::dos_blocks_held(), 0);

        const std::vector<Access> t = Trace();
        EXPECT_EQ(Interrupts(t), 0) << c.rate;
        // The stop: the channel masked, then the DSP reset until it answers.
        const std::vector<Access> stop = {Out(0x0A, 0x05), Out(0x226, 1), In(0x226),    In(0x226),
                                          In(0x226),       In(0x226),     Out(0x226, 0)};
        auto at = std::search(t.begin(), t.end(), stop.begin(), stop.end());
        ASSERT_NE(at, t.end()) << c.rate;
        // The search goes on from the stop sequence, so the 0xAA found answers this reset and not
        // the one made during initialisation.
        EXPECT_NE(std::find(at, t.end(), In(0x22A, 0xAA)), t.end()) << c.rate;
        const Capture audio = ReadCapture(audio_path);
        EXPECT_GE(audio.samples.size(), 7000u) << c.rate;
        EXPECT_LT(audio.samples.size(), 9000u) << c.rate;
        EXPECT_TRUE(audio.samples == Repeated(sound, audio.samples.size())) << c.rate;
        TearDown();
    }
}

// The count port is 2 * channel + 1, so channels 1, 3 and 0 give 0x03, 0x07 and 0x01. The counter
// falls from 15999 to about 7999 in one second, still within the first piece.
TEST_F(SoundDriverPlayback, CounterCountsDown) {
    const struct {
        const char* blaster;
        int count_port;
    } cases[] = {{nullptr, 0x03}, {"I5 D3", 0x07}, {"I7 D0", 0x01}};
    const std::string sound = Pattern(16000);
    for (const auto& c : cases) {
        Start(c.blaster);
        ASSERT_EQ(Init(), 0x220);
        SoundPlay(8000, Bytes(sound), 16000); // 0x83: exactly 8,000 bytes a second
        const std::int32_t at_start = sb_read_counter();
        host::advance_card(1000000);
        const std::int32_t after = sb_read_counter();
        EXPECT_NEAR(at_start, 15999, 2) << c.count_port;
        EXPECT_NEAR(after, 15999 - 8000, 2) << c.count_port;
        const std::vector<Access> t = WithoutPolls(Trace());
        // The flip-flop is reset before the two reads, so the low byte comes first.
        const std::vector<Access> read = {Out(0x0C, 0), In(c.count_port), In(c.count_port)};
        EXPECT_EQ(std::vector<Access>(t.end() - 3, t.end()), read) << c.count_port;
        TearDown();
    }
}

// A sound of no bytes would give pieces whose count wraps to 65,535: it is not started.
TEST_F(SoundDriverPlayback, SoundWithoutBytesIsRefused) {
    Start();
    ASSERT_EQ(Init(), 0x220);
    const std::string sound = Pattern(10);
    SoundPlay(22050, Bytes(sound), 0);
    SoundPlay(22050, Bytes(sound), -1);
    SoundPlay(22050, nullptr, 10);
    host::advance_card(100000);
    // The full trace is used, so even a lone busy poll from a refused call would become the last
    // entry.
    const std::vector<Access> t = Trace();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), In(0x22A, 0xAA)); // the probe's answer was the last port access
}

} // namespace
