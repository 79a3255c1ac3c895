// The card plays blocks out of conventional memory through its DMA channel, on the stopped clock:
// what it played is checked in the captured WAV file, byte for byte, and its progress on the
// DMA controller's registers.
#include <gtest/gtest.h>

#include "tests/support/sound.h"

namespace {

using namespace sound_test;

constexpr std::uint16_t kBase = 0x220;
constexpr std::uint32_t kBuffer = 0x20000;

std::string Pattern(std::size_t n, int seed = 3) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}

void Put(std::uint32_t at, const std::string& bytes) {
    std::copy(bytes.begin(), bytes.end(), host::conventional_memory() + at);
}

struct SoundPlayback : testing::Test {
    std::string wav = TempPath("capture.wav");
    void SetUp() override { Start(); }
    void TearDown() override { PowerOn(); }

    // A fresh machine that captures into wav, its clock stopped, the DSP reset, speaker on.
    void Start(std::uint8_t time_constant = 0x9C) { // 0x9C: a byte every 100 us
        PowerOn({{"PLOVIK_AUDIO", wav}});
        host::set_card_clock(0);
        ASSERT_EQ(DspReset(kBase), 0xAA);
        DspWrite(kBase, 0xD1);
        DspWrite(kBase, 0x40);
        DspWrite(kBase, time_constant);
    }
    Wav Captured() {
        host::power_off();
        return ReadWav(wav);
    }
};

TEST_F(SoundPlayback, BlocksPlayByteForByteAtTheTimeConstantsRate) {
    const struct {
        std::uint8_t time_constant;
        bool high_speed;
        int length;
        std::uint32_t rate;
    } cases[] = {
        {0x83, false, 300, 8000},  {0xA6, false, 1000, 11111}, {0xD3, false, 500, 22222},
        {0xE5, false, 700, 37037}, {0xE4, true, 900, 35714},   {0xE9, true, 16000, 43478},
        {0x00, false, 1, 3906},    {0xE9, false, 2, 43478},
    };
    for (const auto& c : cases) {
        Start(c.time_constant);
        std::string bytes = Pattern(c.length, c.time_constant);
        Put(kBuffer, bytes);
        DmaProgram(1, kBuffer, static_cast<std::uint16_t>(c.length - 1), kSingleRead);
        DspStart(kBase, c.length, c.high_speed);
        host::advance_card(std::int64_t{c.length} * (256 - c.time_constant) + 1000);
        Wav w = Captured();
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.rate, c.rate) << int(c.time_constant);
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.bits, 8);
        EXPECT_EQ(w.data_size, std::uint32_t(c.length));
        EXPECT_EQ(w.riff_size, 36u + c.length);
        EXPECT_TRUE(w.data == bytes) << int(c.time_constant) << " high " << c.high_speed;
    }
}

TEST_F(SoundPlayback, CountGoesDownAsTheBlockPlaysAndTheLineRisesAtItsEnd) {
    Put(kBuffer, Pattern(100));
    DmaProgram(1, kBuffer, 99, kSingleRead);
    DspStart(kBase, 100, false); // byte i is due i * 100 us after the start
    const struct {
        std::int64_t at; // microseconds after the start
        std::uint16_t count;
        bool line;
    } steps[] = {
        {0, 98, false},   {99, 98, false},       {100, 97, false},      {5050, 48, false},
        {9899, 0, false}, {9900, 0xFFFF, false}, {9999, 0xFFFF, false}, {10000, 0xFFFF, true},
    };
    std::int64_t now = 0;
    for (const auto& s : steps) {
        host::advance_card(s.at - now);
        now = s.at;
        EXPECT_EQ(DmaCount(1), s.count) << "at " << s.at;
        EXPECT_EQ(PicRequests() == 0x80, s.line) << "at " << s.at;
    }
    // The line's rise is latched: it stays requested (masked, the BIOS way) after the card's
    // acknowledge lowers the line.
    dos::inportb(kBase + READ_STATUS);
    EXPECT_EQ(PicRequests(), 0x80);
    EXPECT_EQ(Captured().data.size(), 100u);
}

TEST_F(SoundPlayback, TheSpeakerOffPlaysSilence) {
    DspWrite(kBase, 0xD3);
    Put(kBuffer, Pattern(50));
    DmaProgram(1, kBuffer, 49, kSingleRead);
    DspStart(kBase, 50, false);
    host::advance_card(6000);
    EXPECT_EQ(Captured().data, std::string(50, '\x80'));
}

TEST_F(SoundPlayback, AHighSpeedBlockTakesNoCommandUntilItEnds) {
    Put(kBuffer, Pattern(100));
    DmaProgram(1, kBuffer, 99, kSingleRead);
    DspStart(kBase, 100, true);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dos::inportb(kBase + WRITE), 0x80);
    dos::outportb(kBase + WRITE, 0xE1); // not taken
    host::advance_card(10000);
    EXPECT_EQ(dos::inportb(kBase + READ_STATUS), 0x00);
    EXPECT_EQ(dos::inportb(kBase + WRITE), 0x80); // the one read after a write
    EXPECT_EQ(dos::inportb(kBase + WRITE), 0x00);
    EXPECT_EQ(PicRequests(), 0x80);
    EXPECT_EQ(Captured().data.size(), 100u);
}

TEST_F(SoundPlayback, AResetStopsABlockAndLowersTheLine) {
    const struct { bool high_speed; } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        Start();
        std::string bytes = Pattern(100);
        Put(kBuffer, bytes);
        DmaProgram(1, kBuffer, 99, kSingleRead);
        DspStart(kBase, 100, c.high_speed);
        host::advance_card(2950); // bytes 0 to 29
        EXPECT_EQ(DspReset(kBase), 0xAA);
        host::advance_card(20000);
        EXPECT_EQ(PicRequests(), 0x00); // the block never ended
        EXPECT_EQ(Captured().data, bytes.substr(0, 30)) << c.high_speed;
    }
}

TEST_F(SoundPlayback, HaltAndContinueLetTheTimeSlip) {
    std::string bytes = Pattern(100);
    Put(kBuffer, bytes);
    DmaProgram(1, kBuffer, 99, kSingleRead);
    DspStart(kBase, 100, false);
    host::advance_card(1050); // bytes 0 to 10
    DspWrite(kBase, 0xD0);
    host::advance_card(50000);
    EXPECT_EQ(DmaCount(1), 99 - 11);
    DspWrite(kBase, 0xD4); // the rest follows from now: the block ends 8,950 us later
    host::advance_card(8949);
    EXPECT_EQ(PicRequests(), 0x00);
    host::advance_card(1);
    EXPECT_EQ(PicRequests(), 0x80);
    EXPECT_EQ(Captured().data, bytes);
}

TEST_F(SoundPlayback, AMaskedChannelHoldsTheCardBack) {
    std::string bytes = Pattern(20);
    Put(kBuffer, bytes);
    DmaProgram(1, kBuffer, 19, kSingleRead);
    dos::outportb(0x0A, 5); // masked again before the card starts
    DspStart(kBase, 20, false);
    host::advance_card(100000);
    EXPECT_EQ(DmaCount(1), 19);
    dos::outportb(0x0A, 1); // from here on it plays, 20 bytes of 100 us
    host::advance_card(1999);
    EXPECT_EQ(PicRequests(), 0x00);
    host::advance_card(1);
    EXPECT_EQ(PicRequests(), 0x80);
    EXPECT_EQ(Captured().data, bytes);
}

TEST_F(SoundPlayback, TerminalCountMasksASingleCycleChannel) {
    std::string bytes = Pattern(20);
    Put(kBuffer, bytes);
    DmaProgram(1, kBuffer, 9, kSingleRead); // ten bytes for a block of twenty
    DspStart(kBase, 20, false);
    host::advance_card(100000);
    EXPECT_EQ(DmaCount(1), 0xFFFF);
    EXPECT_EQ(dos::inportb(0x08) & 0x0F, 0x02); // channel 1 reached terminal count
    EXPECT_EQ(dos::inportb(0x08) & 0x0F, 0x00); // and reading the status cleared it
    EXPECT_EQ(PicRequests(), 0x00);             // the card still waits for ten bytes
    DmaProgram(1, kBuffer + 10, 9, kSingleRead);
    host::advance_card(100000);
    EXPECT_EQ(PicRequests(), 0x80);
    EXPECT_EQ(Captured().data, bytes);
}

TEST_F(SoundPlayback, ChannelModesAndAddresses) {
    std::string bytes = Pattern(16);
    const struct {
        const char* name;
        std::uint8_t mode;
        std::uint32_t at; // where the channel starts
        std::uint16_t count;
        int length; // of the card's block
        std::string played;
    } cases[] = {
        {"auto-initialised", 0x58, kBuffer, 9, 25,
         bytes.substr(0, 10) + bytes.substr(0, 10) + bytes.substr(0, 5)},
        {"decrementing", 0x68, kBuffer + 9, 9, 10, std::string(bytes.rbegin() + 6, bytes.rend())},
        {"wrapping in its page", 0x48, kBuffer + 0xFFFE, 3, 4,
         bytes.substr(14, 2) + bytes.substr(0, 2)},
        {"verify, not read", 0x40, kBuffer, 3, 4, std::string(4, '\x80')},
    };
    for (const auto& c : cases) {
        Start();
        Put(kBuffer, bytes);
        Put(kBuffer + 0xFFFE, bytes.substr(14, 2));
        DmaProgram(1, c.at, c.count, c.mode);
        DspStart(kBase, c.length, false);
        host::advance_card(100000);
        EXPECT_EQ(Captured().data, c.played) << c.name;
    }
}

TEST_F(SoundPlayback, RegistersReadBackThroughTheFlipFlop) {
    DmaProgram(2, 0x56789A, 0x1234, kSingleRead);
    EXPECT_EQ(dos::inportb(0x81), 0x56);
    dos::outportb(0x0C, 0);
    EXPECT_EQ(dos::inportb(0x04), 0x9A);
    EXPECT_EQ(dos::inportb(0x04), 0x78);
    EXPECT_EQ(dos::inportb(0x05), 0x34); // the flip-flop is shared by all the registers
    EXPECT_EQ(dos::inportb(0x05), 0x12);
    EXPECT_EQ(DmaCount(2), 0x1234);
}

} // namespace
