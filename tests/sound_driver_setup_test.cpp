#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/card.h"
#include "tests/support/program.h"
#include "tests/support/support.h"

namespace {

using namespace card_test;
using namespace sb;

using SoundDriverSetup = CardTest;

// The probe of one port where no card answers: the reset pulse, then 100 polls, each a status
// read (bit 7 of a missing port's 0xFF says "data waits") and a data read.
void NoAnswerAt(int port, std::vector<Access>* out) {
    out->push_back(Out(port + 6, 1));
    for (int i = 0; i < 4; ++i) out->push_back(In(port + 6));
    out->push_back(Out(port + 6, 0));
    for (int i = 0; i < 100; ++i) {
        out->push_back(In(port + 0xE));
        out->push_back(In(port + 0xA));
    }
}

struct Hooks {
    std::uint32_t rm[8];
    std::uint64_t pm[8];
    bool operator==(const Hooks&) const = default;
};

Hooks Vectors() {
    Hooks h;
    for (int i = 0; i < 8; ++i) {
        h.rm[i] = host::real_mode_vector(8 + i);
        h.pm[i] = host::protected_mode_vector(8 + i);
    }
    return h;
}

void ExpectNothingHeld(const char* what) {
    EXPECT_EQ(host::callbacks_held(), 0) << what;
    EXPECT_EQ(host::wrappers_held(), 0) << what;
    EXPECT_EQ(host::dos_blocks_held(), 0) << what;
}

TEST_F(SoundDriverSetup, NoCardAnywhere) {
    Start(nullptr, "none");
    const Hooks before = Vectors();
    testing::internal::CaptureStdout();
    EXPECT_EQ(sb_init(), 0);
    EXPECT_EQ(sb_cleanup(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Vectors(), before);
    ExpectNothingHeld("after the probe");
    std::vector<Access> expected;
    for (int port : {0x210, 0x220, 0x230, 0x240, 0x250, 0x260}) NoAnswerAt(port, &expected);
    EXPECT_EQ(Trace(), expected); // and sb_cleanup touched no port
}

// Which line, channel and port the driver ends up with, seen where they take effect: the hooked
// vector and the ports of the first piece played.
TEST_F(SoundDriverSetup, BlasterSettings) {
    const struct {
        const char* blaster; // null: not set
        const char* card;    // the card's jumpers; null: those of BLASTER
        int irq, dma;
        const char* says;
    } cases[] = {
        {nullptr, nullptr, 7, 1, ""},
        {"A220 I5 D1 H5 P330 T6", nullptr, 5, 1,
         "Unknown BLASTER option H\nUnknown BLASTER option P\n"},
        {"a220\t i5  \t\td1 t6", nullptr, 5, 1, ""},
        {"  A220\tI3 D0  ", nullptr, 3, 0, ""},
        {"I2 D3", nullptr, 2, 3, ""},
        // Line ends part the settings as blanks do, for the card and the driver alike.
        {"A220 I5\nD3", nullptr, 5, 3, ""},
        {"A220 I5\r\nD3\r\n", nullptr, 5, 3, ""},
        {"\vI2\fD0\rT6", nullptr, 2, 0, ""},
        {"A240 I7 D1", "A220 I7 D1", 7, 1, ""}, // the probe decides the port
        {"X T6 A260 i7 d2", "A220 I7 D2", 7, 2, "Unknown BLASTER option X\n"},
    };
    const std::string sound(100, '\x90');
    for (const auto& c : cases) {
        const std::string what = c.blaster ? c.blaster : "(no BLASTER)";
        Start(c.blaster, c.card);
        const Hooks before = Vectors();
        testing::internal::CaptureStdout();
        const std::int32_t port = sb_init();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.says) << what;
        EXPECT_EQ(port, 0x220) << what;
        const Hooks hooked = Vectors();
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(hooked.rm[i] != before.rm[i], i == c.irq) << what << " line " << i;
            EXPECT_EQ(hooked.pm[i] != before.pm[i], i == c.irq) << what << " line " << i;
        }
        EXPECT_EQ(host::callbacks_held(), 1) << what;
        EXPECT_EQ(host::wrappers_held(), 1) << what;
        EXPECT_EQ(host::dos_blocks_held(), 1) << what;
        SoundPlay(8000, reinterpret_cast<const std::uint8_t*>(sound.data()), 100);
        EXPECT_EQ(sb_cleanup(), 1) << what;
        EXPECT_EQ(Vectors(), before) << what;
        ExpectNothingHeld(what.c_str());

        const std::vector<Access> trace = Trace();
        // Nothing above the card's own ports was probed.
        for (const Access& a : trace) {
            if (a.kind != Access::Irq && a.port >= 0x200) {
                EXPECT_LT(a.port, 0x230) << what << a;
            }
        }
        // The first piece: the line unmasked on the 8259, the channel's own DMA ports.
        const std::vector<Access> t = WithoutPolls(trace);
        auto mask = std::find(t.begin(), t.end(), In(0x21));
        ASSERT_NE(mask, t.end()) << what;
        ASSERT_GE(t.end() - mask, 11) << what;
        const int m = mask->value & ~(1 << c.irq);
        EXPECT_EQ(mask[1], Out(0x21, m)) << what;
        EXPECT_EQ(mask[2], Out(0x0A, 4 + c.dma)) << what;
        EXPECT_EQ(mask[3], Out(0x0C, 0)) << what;
        EXPECT_EQ(mask[4], Out(0x0B, 0x48 + c.dma)) << what;
        EXPECT_EQ(mask[5].port, sound_test::kPage[c.dma]) << what;
        EXPECT_EQ(mask[6], Out(2 * c.dma, 0)) << what;
        EXPECT_EQ(mask[7], Out(2 * c.dma, 0)) << what;
        EXPECT_EQ(mask[8], Out(2 * c.dma + 1, 99)) << what;
        EXPECT_EQ(mask[9], Out(2 * c.dma + 1, 0)) << what;
        EXPECT_EQ(mask[10], Out(0x0A, c.dma)) << what;
        TearDown();
    }
}

// A line the master 8259 does not serve, or a channel the first 8237 does not have, is refused
// before any port is touched.
TEST_F(SoundDriverSetup, SettingsTheDriverCannotProgram) {
    const struct {
        const char* blaster;
        const char* says;
    } cases[] = {
        {"A220 I10 D1", "Sound Blaster: IRQ 10 not supported\n"},
        {"I8", "Sound Blaster: IRQ 8 not supported\n"},
        {"I-1", "Sound Blaster: IRQ -1 not supported\n"},
        {"A220 I5 D5", "Sound Blaster: DMA 5 not supported\n"},
        {"D4", "Sound Blaster: DMA 4 not supported\n"},
        {"I", "Sound Blaster: IRQ not given\n"},
        {"I5 Dx", "Sound Blaster: DMA not given\n"},
        {"I99999999999999999999 H1", "Sound Blaster: IRQ 9223372036854775807 not supported\n"
                                     "Unknown BLASTER option H\n"},
    };
    for (const auto& c : cases) {
        Start(c.blaster, "A220 I7 D1");
        const Hooks before = Vectors();
        testing::internal::CaptureStdout();
        EXPECT_EQ(sb_init(), 0) << c.blaster;
        EXPECT_EQ(sb_cleanup(), 1) << c.blaster;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.says) << c.blaster;
        EXPECT_EQ(Vectors(), before) << c.blaster;
        ExpectNothingHeld(c.blaster);
        EXPECT_EQ(Trace(), std::vector<Access>{}) << c.blaster;
        TearDown();
    }
}

TEST_F(SoundDriverSetup, ProbeStopsAtTheFirstAnswer) {
    Start(nullptr, "A220 I7 D1");
    ASSERT_EQ(sb_init(), 0x220);
    std::vector<Access> trace = Trace();
    std::vector<Access> expected;
    NoAnswerAt(0x210, &expected);
    ASSERT_GT(trace.size(), expected.size() + 6);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), trace.begin()));
    auto at = trace.begin() + static_cast<std::ptrdiff_t>(expected.size());
    EXPECT_EQ(at[0], Out(0x226, 1));
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(at[i], In(0x226));
    EXPECT_EQ(at[5], Out(0x226, 0));
    // Then polls, status and data, until the data port gives 0xAA, and nothing more.
    ASSERT_GE(trace.end() - at, 8);
    EXPECT_EQ(trace.back(), In(0x22A, 0xAA));
    for (auto p = at + 6; p != trace.end(); ++p)
        EXPECT_TRUE(*p == In(0x22E) || *p == In(0x22A)) << *p;
    EXPECT_LE(std::count(at + 6, trace.end(), In(0x22A)), 100);
}

TEST_F(SoundDriverSetup, CardSetDifferentlyFromBlaster) {
    // The card answers at 0x250: the probe finds it there.
    Start("A220 I7 D1", "A250 I7 D1");
    EXPECT_EQ(sb_init(), 0x250);
    std::vector<Access> trace = Trace();
    for (const Access& a : trace) {
        if (a.kind != Access::Irq && a.port >= 0x200) {
            EXPECT_LT(a.port, 0x260) << a;
        }
    }
}

// The DSP's reset answers 0xAA; sb_reset reads until it comes.
TEST_F(SoundDriverSetup, ResetAnswers) {
    Start();
    ASSERT_EQ(sb_init(), 0x220);
    EXPECT_EQ(sb_reset(), 0xAA);
}

TEST_F(SoundDriverSetup, NoConventionalMemoryForTheBuffers) {
    Start();
    // Take conventional memory in blocks until a block of the driver's size can no longer be
    // had; the failed request tells the largest block left.
    std::vector<dos::_go32_dpmi_seginfo> taken;
    dos::_go32_dpmi_seginfo probe{};
    for (;;) {
        probe = {};
        probe.size = 0x3000;
        if (dos::_go32_dpmi_allocate_dos_memory(&probe) != 0) break;
        taken.push_back(probe);
        ASSERT_LT(taken.size(), 100u);
    }
    const Hooks before = Vectors();
    const int blocks = host::dos_blocks_held();
    testing::internal::CaptureStdout();
    EXPECT_EQ(sb_init(), 0);
    EXPECT_EQ(sb_cleanup(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unable to allocate dos memory - max size is " + std::to_string(probe.size) + "\n");
    EXPECT_EQ(Vectors(), before);
    EXPECT_EQ(host::dos_blocks_held(), blocks);
    EXPECT_EQ(host::callbacks_held(), 0);
    EXPECT_EQ(host::wrappers_held(), 0);
    for (auto& block : taken) EXPECT_EQ(dos::_go32_dpmi_free_dos_memory(&block), 0);
}

TEST_F(SoundDriverSetup, BlockThatCannotBeFreed) {
    Start();
    const Hooks before = Vectors();
    ASSERT_EQ(sb_init(), 0x220);
    host::fail_next(host::Fault::FreeDosMemory, 9);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sb_cleanup(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to free dos memory");
    // The hooks are gone all the same; only the block stays.
    EXPECT_EQ(Vectors(), before);
    EXPECT_EQ(host::callbacks_held(), 0);
    EXPECT_EQ(host::wrappers_held(), 0);
    EXPECT_EQ(host::dos_blocks_held(), 1);
}

TEST(SoundDriverSetupDeathTest, HooksThatCannotBeHad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        host::Fault fault;
        int code;
        const char* says;
    } cases[] = {
        {host::Fault::RealModeCallback, 0x8015, "cannot allocate real mode callback, error=8015\n"},
        {host::Fault::IretWrapper, 0x8011, "cannot allocate protected mode wrapper, error=8011\n"},
        {host::Fault::IretWrapper, 0x12345,
         "cannot allocate protected mode wrapper, error=12345\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                unsetenv("BLASTER");
                unsetenv("PLOVIK_CARD");
                host::reset();
                host::fail_next(c.fault, c.code);
                STDOUT_TO_STDERR(sb_init());
            },
            testing::ExitedWithCode(1), std::string("^") + c.says + "$")
            << c.says;
    }
}

// The same stops go the program's one fatal way: a release set for the fatal exit runs first,
// the screen returns to text mode, the message follows it, and the end is the fatal exit's, which
// a harness can catch.
TEST(SoundDriverSetupFatal, HooksThatCannotBeHadEndThroughTheFatalExit) {
    unsetenv("BLASTER");
    unsetenv("PLOVIK_CARD");
    const struct {
        host::Fault fault;
        const char* says;
    } cases[] = {
        {host::Fault::RealModeCallback, "cannot allocate real mode callback, error=0007\n"},
        {host::Fault::IretWrapper, "cannot allocate protected mode wrapper, error=0007\n"},
    };
    for (const auto& c : cases) {
        host::reset();
        const Hooks before = Vectors();
        Survive survive;
        static int released;
        released = 0;
        display::AtFatalExit = [] { ++released; };
        host::fail_next(c.fault, 7);
        dos::_go32_dpmi_registers graphics{};
        graphics.ax = 0x13;
        dos::int86(0x10, &graphics);
        int status = -1;
        testing::internal::CaptureStdout();
        try {
            sb_init();
        } catch (const Ended& e) {
            status = e.status;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.says);
        EXPECT_EQ(status, 1) << c.says;
        EXPECT_EQ(released, 1) << c.says;
        EXPECT_EQ(host::video_mode(), host::VideoMode::Text) << c.says;
        EXPECT_EQ(Vectors(), before) << c.says;
        EXPECT_EQ(host::callbacks_held(), 0) << c.says;
    }
    app::ResetProgram();
    host::reset();
}

// When the wrapper cannot be had, the real-mode hook is put back before the program ends: an
// exit handler registered before sb_init finds the vector as it was and no callback held.
TEST(SoundDriverSetupDeathTest, RealModeHookPutBackWhenTheWrapperFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static std::uint32_t before;
    EXPECT_EXIT(
        {
            unsetenv("BLASTER");
            unsetenv("PLOVIK_CARD");
            host::reset();
            before = host::real_mode_vector(15);
            std::atexit([] {
                if (host::real_mode_vector(15) != before || host::callbacks_held() != 0)
                    std::fprintf(stderr, "real-mode hook left behind\n");
            });
            host::fail_next(host::Fault::IretWrapper, 1);
            STDOUT_TO_STDERR(sb_init());
        },
        testing::ExitedWithCode(1), "^cannot allocate protected mode wrapper, error=0001\n$");
}

} // namespace
