// The card against real time: on its running clock, a double-buffered player as a driver would
// write it; and the host's audio device, which plays in real time (SDL's disk driver stands in
// for a sound card).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/pc/audio.h"
#include "platform/pc/machine.h"
#include "tests/support/sound.h"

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
        unsetenv("SDL_DISKAUDIODELAY");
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
    // Waits (a long while at most) until the handler has run n times.
    void AwaitPieces(int n) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (player.pieces < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(player.pieces, n) << "the card's interrupts stopped coming";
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
    // The count read back moves on while the pieces play, however late this thread looks again.
    const std::uint16_t first = DmaCount(1);
    std::uint16_t later = first;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((later = DmaCount(1)) == first && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(later, first);
    AwaitPieces(40);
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
    // The disk device takes a buffer every 5 ms, five times as fast as it plays; where the queue
    // runs dry it writes silence between the card's bytes.
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    PowerOn({{"PLOVIK_AUDIO", "device"}});
    Hook();
    std::string sound = Sound(1500);
    for (char& c : sound)
        if (c == '\x80') c = '\x81'; // silence is told apart
    // The card on this test's clock, 10 ms at a time, each step once the device has room for it:
    // a device that falls behind loses bytes by design, and on a loaded machine the device's
    // thread and the card's may both be kept waiting for long.
    host::set_card_clock(0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto step = [&] {
        while (audio::device_latency_ms() > 70 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host::advance_card(10000);
    };
    Begin(sound);
    // Pieces of 1,000 and 500 bytes: after the fifth interrupt the sixth piece ends the third
    // pass, 0.45 s at 10,000 Hz.
    while (player.pieces < 5 && std::chrono::steady_clock::now() < until) step();
    ASSERT_GE(player.pieces, 5);
    player.doit = false;
    while (player.active && std::chrono::steady_clock::now() < until) step();
    ASSERT_EQ(player.active, 0);
    // All of it taken by the device before the device is closed.
    while (audio::device_queued() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host::power_off();
    std::string out;
    for (char c : ReadFile(disk))
        if (c != '\x80') out += c;
    ASSERT_GE(out.size(), 3 * sound.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != sound[i % sound.size()]) {
            ADD_FAILURE() << "byte " << i << " on the device is not the sound's";
            break;
        }
}

// A device that plays slower than the card is fed (the disk device here takes a buffer only
// every 200 ms) falls behind; what it plays stays less than 100 ms behind the card all the same.
TEST(SoundRealTimeDevice, PlaysLessThan100msBehindTheCard) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "200", 1);
    const std::uint32_t rates[] = {11111, 22222, 43478};
    for (std::uint32_t rate : rates) {
        std::string error;
        std::vector<std::uint8_t> feed(rate / 100, 0x90); // 10 ms of the card's bytes
        std::uint32_t most = 0;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(audio::device_play(rate, feed.data(), feed.size(), &error)) << error;
            most = std::max(most, audio::device_latency_ms());
        }
        EXPECT_LT(most, 100u) << rate << " Hz";
        EXPECT_GT(most, 50u) << rate << " Hz: the device fell behind, as it was meant to";
        audio::device_close();
    }
    audio::device_thread_done();
    unsetenv("SDL_DISKAUDIODELAY");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(SoundRealTime, UnsetTheSoundGoesToTheDeviceOnlyWhileTheWindowIsOpen) {
    std::string disk = TempPath("device.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    for (bool window : {false, true}) {
        std::remove(disk.c_str());
        PowerOn();
        machine::window_running = window; // as the window backend marks itself
        host::set_card_clock(0);
        ASSERT_EQ(DspReset(kBase), 0xAA);
        DmaProgram(1, kBuffers[0], 99, kSingleRead);
        DspStart(kBase, 100, false);
        host::advance_card(100000);
        host::power_off();
        machine::window_running = false;
        EXPECT_EQ(std::filesystem::exists(disk), window) << "window " << window;
    }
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

namespace {

// The program ends while the card plays: by exit (a fatal error's way out) or killed outright.
// Either way the capture on disk is a whole WAV file of the bytes played so far.
void EndWhilePlaying(bool kill) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child runs the test again from its start: it takes the parent's file.
    const char* parents = std::getenv("SOUND_EXIT_TEST_WAV");
    std::string wav = parents ? parents : TempPath("ending.wav");
    setenv("SOUND_EXIT_TEST_WAV", wav.c_str(), 1);
    std::remove(wav.c_str());
    std::string sound = Sound(20000);
    auto play_then_end = [&] {
        PowerOn({{"PLOVIK_AUDIO", wav}});
        std::copy(sound.begin(), sound.end(), host::conventional_memory() + kBuffers[0]);
        DspReset(kBase);
        DspWrite(kBase, 0xD1);
        DspWrite(kBase, 0x40);
        DspWrite(kBase, 0x9C);
        DmaProgram(1, kBuffers[0], 19999, kSingleRead);
        DspStart(kBase, 20000, false); // two seconds
        // Ended once the hardware thread has put the first bytes on disk, however long a loaded
        // machine keeps it waiting.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadWav(wav).data.empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (kill) raise(SIGKILL);
        std::exit(3);
    };
    if (kill)
        EXPECT_EXIT(play_then_end(), testing::KilledBySignal(SIGKILL), "");
    else
        EXPECT_EXIT(play_then_end(), testing::ExitedWithCode(3), "");
    unsetenv("SOUND_EXIT_TEST_WAV");
    Wav w = ReadWav(wav);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 10000u);
    EXPECT_EQ(w.data_size, w.data.size());
    EXPECT_EQ(w.riff_size, 36 + w.data.size());
    EXPECT_GT(w.data.size(), 0u);
    EXPECT_LT(w.data.size(), sound.size()); // it ended while the card played
    EXPECT_TRUE(w.data == sound.substr(0, w.data.size()));
    PowerOn();
}

TEST(SoundRealTimeExitDeathTest, AfterExitTheCaptureIsWhole) {
    EndWhilePlaying(false);
}

TEST(SoundRealTimeExitDeathTest, KilledTheCaptureIsStillWhole) {
    EndWhilePlaying(true);
}

} // namespace
