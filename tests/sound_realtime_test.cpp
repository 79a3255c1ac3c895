// The card on its running clock: a double-buffered player as a driver would write it, and the
// host's audio device (SDL's disk driver stands in for a sound card).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sound_support.h"

namespace {

using namespace sound_test;

constexpr std::uint16_t kBase = 0x220;
constexpr int kVector = 7 + 8;

// --- A small double-buffered player: the handler starts the other buffer and refills this one.

constexpr std::uint32_t kBuffers[2] = {0x20000, 0x30000};
constexpr std::size_t kPiece = 1000;

struct Player {
    std::string sound;
    std::size_t next = 0; // handler only, once started
    int bufnum = 0;
    std::size_t length[2] = {0, 0};
    std::atomic<bool> doit{false};
    std::atomic<int> active{0};
    std::atomic<int> pieces{0};
} player;

void Fill(int i) {
    if (player.next == player.sound.size()) player.next = 0;
    std::size_t n = std::min(kPiece, player.sound.size() - player.next);
    dos::dosmemput(player.sound.data() + player.next, n, kBuffers[i]);
    player.length[i] = n;
    player.next += n;
}

void PlayBuffer(int i) {
    if (!player.doit) {
        player.active = 0;
        return;
    }
    dos::disable();
    dos::outportb(0x21, dos::inportb(0x21) & 0x7F);
    player.bufnum = i;
    DmaProgram(1, kBuffers[i], static_cast<std::uint16_t>(player.length[i] - 1), kSingleRead);
    dos::enable();
    DspStart(kBase, static_cast<int>(player.length[i]), false);
    player.active = 1;
}

void Interrupt() {
    int b = player.bufnum;
    dos::inportb(kBase + READ_STATUS);
    PlayBuffer(1 - b);
    Fill(b);
    ++player.pieces;
    dos::outportb(0x20, 0x20);
    dos::enable();
}

struct SoundRealTime : testing::Test {
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        PowerOn();
    }
    void Hook() {
        dos::_go32_dpmi_seginfo pm{};
        pm.handler = Interrupt;
        ASSERT_EQ(dos::_go32_dpmi_allocate_iret_wrapper(&pm), 0);
        pm.pm_selector = dos::_go32_my_cs();
        dos::_go32_dpmi_set_protected_mode_interrupt_vector(kVector, &pm);
    }
    void Begin(const std::string& sound) {
        ASSERT_EQ(DspReset(kBase), 0xAA);
        DspWrite(kBase, 0xD1);
        DspWrite(kBase, 0x40);
        DspWrite(kBase, 0x9C); // 10,000 Hz
        player.sound = sound;
        player.next = 0;
        player.pieces = 0;
        player.doit = true;
        Fill(0);
        Fill(1);
        PlayBuffer(0);
    }
    // Stops after the piece in progress, as a driver's stop does.
    void Stop() {
        player.doit = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (player.active && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(player.active, 0) << "the card's interrupts stopped coming";
    }
};

std::string Sound(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
    return s;
}

TEST_F(SoundRealTime, DoubleBufferedPlaybackRepeatsTheSoundWithoutAGap) {
    std::string wav = TempPath("realtime.wav");
    PowerOn({{"PLOVIK_AUDIO", wav}});
    host::set_card_clock(10); // ten times the machine's speed: a pass of the sound in 25 ms
    Hook();
    std::string sound = Sound(2500); // pieces of 1,000, 1,000 and 500 bytes
    Begin(sound);
    // The count read back moves on while the piece plays.
    std::uint16_t first = DmaCount(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_NE(DmaCount(1), first);
    while (player.pieces < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Stop();
    host::power_off();
    Wav w = ReadWav(wav);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 10000u);
    ASSERT_GE(w.data.size(), 40 * 2500u / 3);
    for (std::size_t i = 0; i < w.data.size(); ++i)
        if (w.data[i] != sound[i % sound.size()]) {
            ADD_FAILURE() << "byte " << i << " of the capture is not the sound's";
            break;
        }
}

TEST_F(SoundRealTime, TheHostDeviceGetsTheCardsBytes) {
    std::string disk = TempPath("device.raw");
    std::remove(disk.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    PowerOn({{"PLOVIK_AUDIO", "device"}});
    Hook();
    std::string sound = Sound(1500);
    Begin(sound);
    // Pieces of 1,000 and 500 bytes: after the fifth interrupt the sixth piece ends the third
    // pass, 0.45 s at 10,000 Hz.
    while (player.pieces < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Stop();
    host::power_off(); // the device's queue plays out first
    std::string out = ReadFile(disk);
    std::string three = sound + sound + sound;
    EXPECT_NE(out.find(three), std::string::npos) << out.size() << " bytes on the device";
}

TEST_F(SoundRealTime, WithoutADeviceTheCardPlaysNowhere) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    PowerOn({{"PLOVIK_AUDIO", "device"}});
    host::set_card_clock(0);
    ASSERT_EQ(DspReset(kBase), 0xAA);
    DmaProgram(1, kBuffers[0], 9, kSingleRead);
    testing::internal::CaptureStderr();
    DspStart(kBase, 10, false);
    host::advance_card(10000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no audio device"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(PicRequests(), 0x80); // the card played on
}

} // namespace
