// The I/O-port bus, the DSP's handshake and commands, the card's jumpers and the port trace,
// programmed through the ports as a driver does.
#include <gtest/gtest.h>

#include "tests/support/sound.h"

namespace {

using namespace sound_test;

// Deletes the files a test made once that test, its TearDown included, is over. Clearing the list
// keeps the next test from trying the same paths again.
struct RemoveMadeFiles : testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        for (const std::string& path : MadeFiles()) std::remove(path.c_str());
        MadeFiles().clear();
    }
};
// The lambda runs during static initialisation, so the listener is in place before the first test
// starts. googletest takes ownership of the pointer, hence no delete.
const bool kHooked = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RemoveMadeFiles);
    return true;
}();

// Powers on with default settings before and after each test, so one test's environment or clock
// does not carry over into the next.
struct SoundPorts : testing::Test {
    void SetUp() override { PowerOn(); }
    void TearDown() override { PowerOn(); }
};

TEST_F(SoundPorts, PortsNobodyAnswersReadFFAndIgnoreWrites) {
    // Around the card (its unused offsets, the next candidate ports), a game port, an AdLib.
    const std::uint16_t ports[] = {0x210, 0x216, 0x21A, 0x21E, 0x221, 0x227,
                                   0x22B, 0x22F, 0x230, 0x23E, 0x201, 0x388};
    for (std::uint16_t port : ports) {
        // The write comes first: a port that kept the value would read back 0x12, not 0xFF.
        dos::outportb(port, 0x12);
        EXPECT_EQ(dos::inportb(port), 0xFF) << std::hex << port;
    }
}

TEST_F(SoundPorts, ResetHandshake) {
    dos::outportb(0x220 + RESET, 1);
    EXPECT_EQ(dos::inportb(0x220 + RESET), 0xFF); // the reset port is write-only
    dos::outportb(0x220 + RESET, 0);
    // The answer shows on the third read of the status port: a driver's poll loop must turn.
    EXPECT_EQ(dos::inportb(0x220 + READ_STATUS), 0x00);
    EXPECT_EQ(dos::inportb(0x220 + READ_STATUS), 0x00);
    EXPECT_EQ(dos::inportb(0x220 + READ_STATUS), 0x80);
    // Reading the data port takes the byte away, which is why the status drops to 0x00 below.
    EXPECT_EQ(dos::inportb(0x220 + READ_DATA), 0xAA);
    EXPECT_EQ(dos::inportb(0x220 + READ_STATUS), 0x00); // nothing more waits
    // Without a reset first, writing 0 answers nothing.
    dos::outportb(0x220 + RESET, 0);
    EXPECT_EQ(dos::inportb(0x220 + READ_STATUS), 0x00);
}

TEST_F(SoundPorts, TheCardAnswersWhereItsJumpersPutIt) {
    const struct {
        const char* card; // PLOVIK_CARD, or null
        int at;           // the port that answers, 0: none
    } cases[] = {
        {nullptr, 0x220},
        {"A240 I5 D3", 0x240},
        {"i2 d0 a210", 0x210},
        {"none", 0},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.card) env["PLOVIK_CARD"] = c.card;
        PowerOn(env);
        // Tries six bases, 0x210 to 0x260. With "A240 I5 D3" only 0x240 may give 0xAA; with
        // "none", at is 0, which matches no base, so all six must read 0xFF.
        for (std::uint16_t base = 0x210; base <= 0x260; base += 0x10) {
            std::uint8_t answer = DspReset(base);
            EXPECT_EQ(answer, base == c.at ? 0xAA : 0xFF)
                << (c.card ? c.card : "default") << " at " << std::hex << base;
        }
    }
}

TEST_F(SoundPorts, BusyForOneReadAfterEachByteWritten) {
    ASSERT_EQ(DspReset(0x220), 0xAA);
    EXPECT_EQ(dos::inportb(0x220 + WRITE), 0x00);
    dos::outportb(0x220 + WRITE, 0xD1);
    // Bit 7 set means busy. This read itself ends the busy state, so a driver that polls before
    // the next byte waits one turn.
    EXPECT_EQ(dos::inportb(0x220 + WRITE), 0x80);
    EXPECT_EQ(dos::inportb(0x220 + WRITE), 0x00);
    EXPECT_EQ(dos::inportb(0x220 + WRITE), 0x00);
}

TEST_F(SoundPorts, CommandsThatAnswer) {
    ASSERT_EQ(DspReset(0x220), 0xAA);
    const struct {
        std::vector<std::uint8_t> command;
        std::vector<std::uint8_t> answer;
    } cases[] = {
        {{0xE1}, {0x02, 0x01}}, // version 2.01
        {{0xD8}, {0x00}},       // the speaker is off after a reset
        {{0xD1, 0xD8}, {0xFF}},
        {{0xD3, 0xD8}, {0x00}},
        {{0x40, 0xE1, 0xD8}, {0x00}}, // 0xE1 here is the time constant, not a command
        {{0x77, 0xE1}, {0x02, 0x01}}, // unknown commands are ignored
    };
    // There is no reset between rows, so state carries over: 0xD1 turns the speaker on, 0xD3 in
    // the next row turns it off, and the 0x40 row relies on that for its 0x00. The status check
    // after the answers catches surplus bytes, which would also spoil the next row.
    for (const auto& c : cases) {
        for (std::uint8_t b : c.command) DspWrite(0x220, b);
        for (std::uint8_t expected : c.answer) {
            EXPECT_EQ(dos::inportb(0x220 + READ_STATUS), 0x80);
            EXPECT_EQ(dos::inportb(0x220 + READ_DATA), expected);
        }
        EXPECT_EQ(dos::inportb(0x220 + READ_STATUS), 0x00);
    }
}

TEST_F(SoundPorts, TraceHasEveryAccessInOrder) {
    std::string path = TempPath("trace.txt");
    PowerOn({{"PLOVIK_TRACE", path}});
    dos::outportb(0x226, 1);
    dos::outportb(0x226, 0);
    dos::inportb(0x22E);
    dos::inportb(0x22E);
    dos::inportb(0x22E);
    dos::inportb(0x22A);
    dos::outportb(0x0A, 0x05);
    // An access to a port nobody answers is traced too, with the 0xFF it read.
    dos::inportb(0x300);
    dos::inportb(0x21);
    host::power_off();
    std::vector<std::string> expected = {
        "out 0x226 0x01", "out 0x226 0x00", "in 0x22e 0x00", "in 0x22e 0x00", "in 0x22e 0x80",
        "in 0x22a 0xaa",  "out 0x0a 0x05",  "in 0x300 0xff", "in 0x21 0xb8",
    };
    EXPECT_EQ(Lines(path), expected);
}

TEST_F(SoundPorts, BlasterSetsTheCardsLineAndChannel) {
    const struct {
        const char* blaster;
        int irq, dma;
    } cases[] = {
        {nullptr, 7, 1},         {"A220 I5 D3 H5 P330 T6", 5, 3},
        {"a220\ti2   d0", 2, 0}, {"A240 I10 D5", 7, 1}, // the card has no jumper there
        {"A220 I D", 0, 0},                             // read as the driver reads them
    };
    // BLASTER sets line and channel but does not move the card: the A240 row still resets at
    // 0x220. Its I10 and D5 fall back to 7 and 1, while letters without digits read as 0.
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.blaster) env["BLASTER"] = c.blaster;
        PowerOn(env);
        // Open every line so that the card's shows in the request register.
        dos::outportb(0x21, 0xFF);
        host::set_card_clock(0);
        std::uint32_t at = 0x20000;
        host::conventional_memory()[at] = 0x42;
        ASSERT_EQ(DspReset(0x220), 0xAA);
        // The DMA count is one less than the number of bytes, so 0 moves a single byte. Passing
        // the end takes the count from 0 to 0xFFFF, which shows below that this channel did the
        // transfer.
        DmaProgram(c.dma, at, 0, kSingleRead);
        DspStart(0x220, 1, false);
        host::advance_card(1000);
        // One bit per line: IRQ 5 must give exactly 0x20.
        EXPECT_EQ(PicRequests(), 1u << c.irq) << (c.blaster ? c.blaster : "none");
        EXPECT_EQ(DmaCount(c.dma), 0xFFFF) << (c.blaster ? c.blaster : "none");
    }
}

TEST(SoundPortsSettingsDeathTest, MalformedSettingsAreRefused) {
    // The threadsafe style runs the test binary afresh for each child instead of continuing in a
    // fork, which would copy only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Unlike BLASTER, these settings end the program when malformed. A200 and A270 lie just
    // outside the bases 0x210 to 0x260, and A225 lies between two of them; other rows leave a
    // letter out, repeat one or add a stray character.
    const struct {
        const char* name;
        const char* value;
        const char* says;
    } cases[] = {
        {"PLOVIK_CARD", "A200 I7 D1", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A225 I7 D1", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A270 I7 D1", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A220 I8 D1", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A220 I7 D4", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A220 I7", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A220 I7 D1 I5", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A220 Ix D1", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A0x220 I5 D1", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A220 I+5 D1", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A220 I5 D1x", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "A220 I7 D1 H5", "PLOVIK_CARD must be none or"},
        {"PLOVIK_CARD", "", "PLOVIK_CARD must be none or"},
        {"PLOVIK_AUDIO", "speaker", "PLOVIK_AUDIO must be device, none or a FILE.wav"},
        {"PLOVIK_AUDIO", ".wav", "PLOVIK_AUDIO must be device, none or a FILE.wav"},
        {"PLOVIK_AUDIO", "/nonexistent/dir/out.wav", "PLOVIK_AUDIO: cannot write"},
        {"PLOVIK_TRACE", "", "PLOVIK_TRACE must name a file"},
        {"PLOVIK_TRACE", "/nonexistent/dir/trace.txt", "PLOVIK_TRACE: cannot write"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(PowerOn({{c.name, c.value}}), testing::ExitedWithCode(1), c.says)
            << c.name << "=" << c.value;
    }
    // The refused calls ran in child processes; this one powers on the parent's own machine.
    PowerOn();
}

} // namespace
