// The interrupt controller, the delivery of the card's interrupt through the vectors of both
// modes, the interrupt flag, and the extender's callbacks and wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/pc/bus.h"
#include "platform/pc/pic.h"
#include "tests/support/sound.h"

namespace {

using namespace sound_test;

constexpr std::uint16_t kBase = 0x220;
constexpr std::uint32_t kBuffer = 0x20000;
// IRQ 7 on a master 8259 whose lines start at vector 8, so 7 + 8 = 15 (0x0F), the number in the
// messages about stray vectors below.
constexpr int kVector = 7 + 8;

// --- The 8259 on its own ---------------------------------------------------------------------

struct SoundInterruptsPic : testing::Test {
    void SetUp() override { PowerOn(); }
    void TearDown() override { PowerOn(); }
};

// Takes the bus lock because it calls the controller directly, not through a port; the lock is let
// go again before the helper returns, so each step of a scenario locks afresh.
void Line(int line, bool high) {
    std::lock_guard<std::mutex> hold(bus::lock());
    pic::set_line(line, high);
}
int Acknowledge() {
    std::lock_guard<std::mutex> hold(bus::lock());
    return pic::acknowledge();
}
int Pending() {
    std::lock_guard<std::mutex> hold(bus::lock());
    return pic::pending();
}
// The rising edge leaves a request that outlasts the fall. Dropping the line again is what lets a
// later pulse on the same line count as a new edge.
void Pulse(int line) {
    Line(line, true);
    Line(line, false);
}

TEST_F(SoundInterruptsPic, StartsAsTheBiosLeavesIt) {
    EXPECT_EQ(dos::inportb(0x21), 0xB8);
    EXPECT_EQ(PicRequests(), 0);
    EXPECT_EQ(PicInService(), 0);
    dos::outportb(0x21, 0x5A);
    EXPECT_EQ(dos::inportb(0x21), 0x5A);
}

// Every step is followed by a check of the pending line, so a scenario pins down the state between
// its steps and not just the end result.
TEST_F(SoundInterruptsPic, PriorityMaskAndEndOfInterrupt) {
    // One step of a scenario: raise a line (pulse), set the mask, take the interrupt, or end it.
    enum Kind { Raise, Mask, Take, Eoi, SpecificEoi, Hold };
    struct Step {
        Kind kind;
        int arg;
        int pending; // the line pending afterwards, -1 none
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a masked line waits for its mask bit",
         {{Mask, 0xFF, -1}, {Raise, 5, -1}, {Mask, 0xDF, 5}, {Take, 5, -1}, {Eoi, 0, -1}}},
        {"the lower number goes first, the other waits for the end of interrupt",
         {{Mask, 0x00, -1},
          {Raise, 5, 5},
          {Raise, 3, 3},
          {Take, 3, -1},
          {Eoi, 0, 5},
          {Take, 5, -1}}},
        {"a line is held back while it is in service itself",
         {{Mask, 0x00, -1}, {Raise, 5, 5}, {Take, 5, -1}, {Raise, 5, -1}, {Eoi, 0, 5}}},
        {"a higher line comes through while a lower one is in service",
         {{Mask, 0x00, -1},
          {Raise, 5, 5},
          {Take, 5, -1},
          {Raise, 2, 2},
          {Take, 2, -1},
          {Raise, 4, -1},
          {Eoi, 0, 4},
          {Take, 4, -1},
          {Eoi, 0, -1},
          {Eoi, 0, -1}}},
        {"the end of interrupt ends the highest in service",
         {{Mask, 0x00, -1},
          {Raise, 6, 6},
          {Take, 6, -1},
          {Raise, 1, 1},
          {Take, 1, -1},
          {Raise, 3, -1},
          {Eoi, 0, 3}}},
        {"a specific end of interrupt ends the line it names",
         {{Mask, 0x00, -1},
          {Raise, 6, 6},
          {Take, 6, -1},
          {Raise, 1, 1},
          {Take, 1, -1},
          {Raise, 3, -1},
          {SpecificEoi, 6, -1},
          {Eoi, 0, 3}}},
        {"a line held high makes no second request",
         {{Mask, 0x00, -1}, {Hold, 5, 5}, {Take, 5, -1}, {Eoi, 0, -1}, {Hold, 5, -1}}},
    };
    for (const auto& c : cases) {
        // Requests and lines in service left by one scenario would hold back the next, so each
        // starts on a fresh machine.
        PowerOn();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            switch (s.kind) {
            case Raise: Pulse(s.arg); break;
            case Hold: Line(s.arg, true); break;
            case Mask: dos::outportb(0x21, static_cast<std::uint8_t>(s.arg)); break;
            case Take: EXPECT_EQ(Acknowledge(), s.arg) << c.name << ", step " << i; break;
            case Eoi: dos::outportb(0x20, 0x20); break;
            case SpecificEoi: dos::outportb(0x20, static_cast<std::uint8_t>(0x60 + s.arg)); break;
            }
            EXPECT_EQ(Pending(), s.pending) << c.name << ", step " << i;
        }
    }
}

// --- Delivery --------------------------------------------------------------------------------

std::atomic<int> pm_calls{0}, rm_calls{0};
// When false, Serve leaves the line in service, so a test can send the end of interrupt itself.
// Atomic like the counters, since a handler runs on whichever thread advances the card.
std::atomic<bool> send_eoi{true};

// What a driver's handler does at the least: acknowledge the card, end the interrupt.
void Serve() {
    // Reading the status lowers the card's line. Without it the line would stay high, and the end
    // of the next block would make no new edge and so no request.
    dos::inportb(kBase + READ_STATUS);
    if (send_eoi) dos::outportb(0x20, 0x20);
}
void PmHandler() {
    ++pm_calls;
    Serve();
}
void RmHandler() {
    ++rm_calls;
    Serve();
}

struct SoundInterruptsDelivery : testing::Test {
    std::string trace = TempPath("irq-trace.txt");
    // pm and rm describe the installed hooks and are needed again to free them; old_pm and old_rm
    // keep the vectors found before hooking, for putting back.
    dos::_go32_dpmi_seginfo pm{}, rm{}, old_pm{}, old_rm{};
    // Handed to the real-mode callback, which uses it at each call, so it has to live as long as
    // the callback does; hence a member and not a local of HookRm.
    dos::_go32_dpmi_registers regs{};

    void SetUp() override { Start(); }
    void TearDown() override {
        host::set_in_bios(false);
        PowerOn();
    }
    // Called by SetUp and again by tests that loop over cases, so each case gets a new machine, an
    // empty set of hooks and zeroed counters.
    void Start() {
        PowerOn({{"PLOVIK_TRACE", trace}});
        // Stops the card's clock: from here time passes just by advance_card, which makes the
        // moment of each interrupt exact.
        host::set_card_clock(0);
        pm_calls = rm_calls = 0;
        send_eoi = true;
        ASSERT_EQ(DspReset(kBase), 0xAA);
        // Command 0x40 takes the time constant that follows: 256 - 0x9C is 256 - 156, or 100 us
        // for each byte.
        DspWrite(kBase, 0x40);
        DspWrite(kBase, 0x9C); // a byte every 100 us
        // Clears bit 7 and leaves the other lines as they were: 0xB8 becomes 0x38, the mask value
        // the BIOS handler later reads in the traces.
        dos::outportb(0x21, dos::inportb(0x21) & 0x7F);
    }
    void HookPm() {
        pm.handler = PmHandler;
        // The allocation fills in the wrapper's offset, but the selector has to be added by hand
        // before the vector is set. The old vector is read before it is replaced.
        ASSERT_EQ(dos::_go32_dpmi_allocate_iret_wrapper(&pm), 0);
        pm.pm_selector = dos::_go32_my_cs();
        dos::_go32_dpmi_get_protected_mode_interrupt_vector(kVector, &old_pm);
        dos::_go32_dpmi_set_protected_mode_interrupt_vector(kVector, &pm);
    }
    void HookRm() {
        rm.handler = RmHandler;
        ASSERT_EQ(dos::_go32_dpmi_allocate_real_mode_callback_iret(&rm, &regs), 0);
        dos::_go32_dpmi_get_real_mode_interrupt_vector(kVector, &old_rm);
        dos::_go32_dpmi_set_real_mode_interrupt_vector(kVector, &rm);
    }
    // A block of n bytes at 100 us a byte, played to its end.
    void Play(int n = 10) {
        // The DMA count register holds one less than the number of bytes, so 10 bytes are
        // programmed as 9.
        DmaProgram(1, kBuffer, static_cast<std::uint16_t>(n - 1), kSingleRead);
        DspStart(kBase, n, false);
        // The line rises when the last byte's time is up, for 10 bytes at 1,000 us, so the
        // interrupt is delivered inside this call if nothing holds it off.
        host::advance_card(n * 100);
    }
    // The trace from the first delivery on.
    std::vector<std::string> Delivered() {
        // Ends the run before the trace is read back; whatever the test wants from the running
        // machine it has to ask for earlier.
        host::power_off();
        auto lines = Lines(trace);
        // Drops the port accesses of the reset and of the block's programming. With no delivery in
        // the trace the result is empty.
        auto first = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.starts_with("irq"); });
        return {first, lines.end()};
    }
};

TEST_F(SoundInterruptsDelivery, ByTheModeTheProcessorIsIn) {
    using V = std::vector<std::string>;
    const V served = {"in 0x22e 0x00", "out 0x20 0x20"};
    // The BIOS's own handler sets the line's mask bit, 0x38 | 0x80 = 0xB8, and ends the interrupt.
    // It does not read the card's status.
    const V bios = {"in 0x21 0x38", "out 0x21 0xb8", "out 0x20 0x20"};
    auto with = [](V head, const V& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The trace names the mode in which the interrupt arrived, not the one whose handler ran: the
    // reflected case says "pm" although the real-mode handler served it.
    const struct {
        const char* name;
        bool hook_pm, hook_rm, in_bios;
        int pm, rm; // handler runs
        V trace;
    } cases[] = {
        {"protected mode, the wrapper", true, true, false, 1, 0, with({"irq 7 pm"}, served)},
        {"inside the BIOS, the callback", true, true, true, 0, 1, with({"irq 7 rm"}, served)},
        {"the extender's default reflects it to real mode", false, true, false, 0, 1,
         with({"irq 7 pm"}, served)},
        {"nothing hooked: the BIOS masks the line", false, false, false, 0, 0,
         with({"irq 7 pm"}, bios)},
        {"nothing hooked in real mode", true, false, true, 0, 0, with({"irq 7 rm"}, bios)},
    };
    for (const auto& c : cases) {
        Start();
        if (c.hook_pm) HookPm();
        if (c.hook_rm) HookRm();
        // Set before Play, because the delivery happens within it and the mode at that moment
        // picks the vector table.
        host::set_in_bios(c.in_bios);
        Play();
        host::set_in_bios(false);
        EXPECT_EQ(pm_calls, c.pm) << c.name;
        EXPECT_EQ(rm_calls, c.rm) << c.name;
        EXPECT_EQ(Delivered(), c.trace) << c.name;
        EXPECT_EQ(PicInService(), 0) << c.name; // untraced now: the trace is complete
    }
}

TEST_F(SoundInterruptsDelivery, TheOldVectorsPutBackReachTheBios) {
    HookPm();
    HookRm();
    Play();
    EXPECT_EQ(pm_calls, 1);
    // Interrupts stay off while the hooks come down, and the vectors are put back before the
    // callback and wrapper are freed; the other way round, a vector would for a time point at
    // something already freed.
    dos::disable();
    dos::_go32_dpmi_set_real_mode_interrupt_vector(kVector, &old_rm);
    dos::_go32_dpmi_set_protected_mode_interrupt_vector(kVector, &old_pm);
    EXPECT_EQ(dos::_go32_dpmi_free_real_mode_callback(&rm), 0);
    EXPECT_EQ(dos::_go32_dpmi_free_iret_wrapper(&pm), 0);
    dos::enable();
    // The line is still unmasked, as PmHandler does not touch the mask, so this second interrupt
    // does arrive and finds the BIOS's handler.
    Play();
    EXPECT_EQ(pm_calls, 1);
    EXPECT_EQ(rm_calls, 0);
    EXPECT_EQ(dos::inportb(0x21), 0xB8); // masked again by the BIOS
    EXPECT_EQ(PicInService(), 0);
}

TEST_F(SoundInterruptsDelivery, AVectorIntoNowhereIsSaidOnStderr) {
    const struct {
        bool real_mode;
        const char* says;
    } cases[] = {
        {false, "interrupt 15 arrived at protected-mode vector 0137:00001234, which holds no code"},
        {true, "interrupt 15 arrived at real-mode vector 1234:5678, which holds no code"},
    };
    for (const auto& c : cases) {
        Start();
        dos::_go32_dpmi_seginfo nowhere{};
        // The selector is the program's own code selector, but no wrapper was allocated at this
        // offset. One structure serves both vectors, each call using its own pair of fields.
        nowhere.pm_selector = dos::_go32_my_cs();
        nowhere.pm_offset = 0x1234;
        nowhere.rm_segment = 0x1234;
        nowhere.rm_offset = 0x5678;
        dos::_go32_dpmi_set_protected_mode_interrupt_vector(kVector, &nowhere);
        dos::_go32_dpmi_set_real_mode_interrupt_vector(kVector, &nowhere);
        host::set_in_bios(c.real_mode);
        testing::internal::CaptureStderr();
        Play();
        std::string err = testing::internal::GetCapturedStderr();
        host::set_in_bios(false);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(dos::inportb(0x21), 0xB8); // and the BIOS's handler took it
    }
}

TEST_F(SoundInterruptsDelivery, DisableHoldsTheInterruptOffUntilEnable) {
    HookPm();
    dos::disable();
    dos::disable(); // not nested: one enable undoes both
    Play();
    // A further 100 ms shows that the request neither gets through nor lapses while interrupts are
    // off.
    host::advance_card(100000);
    EXPECT_EQ(pm_calls, 0);
    EXPECT_EQ(PicRequests(), 0x80);
    dos::enable();
    // Moves no time; it gives the card a turn in which to deliver what is waiting.
    host::advance_card(0);
    EXPECT_EQ(pm_calls, 1);
    EXPECT_EQ(PicRequests(), 0x00);
}

TEST_F(SoundInterruptsDelivery, TheCardsLineWaitsForTheEndOfInterrupt) {
    HookPm();
    // Has to follow Start, which sets it back to true.
    send_eoi = false;
    Play();
    EXPECT_EQ(pm_calls, 1);
    EXPECT_EQ(PicInService(), 0x80);
    Play(); // the second block ends while the first interrupt is still in service
    EXPECT_EQ(pm_calls, 1);
    EXPECT_EQ(PicRequests(), 0x80);
    dos::outportb(0x20, 0x20);
    host::advance_card(0);
    EXPECT_EQ(pm_calls, 2);
}

std::atomic<bool> handler_inside{false}, handler_entered{false};
// The sleep keeps the handler running long enough that a port access which did not wait would find
// handler_inside still true. The flag falls after Serve, so false means the whole handler is done.
void SlowHandler() {
    handler_entered = true;
    handler_inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Serve();
    handler_inside = false;
}

TEST_F(SoundInterruptsDelivery, TheMainFlowWaitsWhileAHandlerRuns) {
    pm.handler = SlowHandler;
    ASSERT_EQ(dos::_go32_dpmi_allocate_iret_wrapper(&pm), 0);
    pm.pm_selector = dos::_go32_my_cs();
    dos::_go32_dpmi_set_protected_mode_interrupt_vector(kVector, &pm);
    handler_entered = false;
    DmaProgram(1, kBuffer, 9, kSingleRead);
    DspStart(kBase, 10, false);
    // The block of 10 bytes ends after 1,000 us, so 2,000 us is enough for its interrupt to run on
    // this second thread.
    std::thread card([] { host::advance_card(2000); });
    while (!handler_entered) std::this_thread::yield();
    // The handler is running on the card's thread: each contact with the machine waits for it.
    dos::inportb(0x21);
    // An EXPECT rather than an ASSERT: leaving the test here would destroy a thread not yet
    // joined, which ends the whole program.
    EXPECT_FALSE(handler_inside);
    card.join();
}

// --- Callbacks, wrappers, vectors --------------------------------------------------------------

struct SoundInterruptsHooks : testing::Test {
    void SetUp() override { PowerOn(); }
    void TearDown() override { PowerOn(); }
};

// These tests raise no interrupt; the handler is there because allocating a hook without one is
// refused.
void Nothing() {}

TEST_F(SoundInterruptsHooks, CallbacksAndWrappersAreDistinctAndFreedOnce) {
    dos::_go32_dpmi_registers regs{};
    dos::_go32_dpmi_seginfo cb[3]{}, wr[3]{};
    for (int i = 0; i < 3; ++i) {
        cb[i].handler = wr[i].handler = Nothing;
        ASSERT_EQ(dos::_go32_dpmi_allocate_real_mode_callback_iret(&cb[i], &regs), 0);
        ASSERT_EQ(dos::_go32_dpmi_allocate_iret_wrapper(&wr[i]), 0);
        // A real-mode address is the segment times 16 plus the offset: F000:FF53, for example, is
        // 0xFFF53. A callback between 0x10000 and 0x9FFFF would lie where programs get their
        // memory blocks.
        std::uint32_t linear = (std::uint32_t{cb[i].rm_segment} << 4) + cb[i].rm_offset;
        EXPECT_TRUE(linear < 0x10000 || linear >= 0xA0000) << "inside DOS's memory";
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(cb[i].rm_segment << 16 | cb[i].rm_offset,
                      cb[j].rm_segment << 16 | cb[j].rm_offset);
            EXPECT_NE(wr[i].pm_offset, wr[j].pm_offset);
        }
    }
    EXPECT_EQ(host::callbacks_held(), 3);
    EXPECT_EQ(host::wrappers_held(), 3);
    EXPECT_EQ(dos::_go32_dpmi_free_real_mode_callback(&cb[1]), 0);
    EXPECT_EQ(dos::_go32_dpmi_free_iret_wrapper(&wr[1]), 0);
    // A second free of the same hook must fail and leave the counts alone; the checks below still
    // find the two others held.
    EXPECT_NE(dos::_go32_dpmi_free_real_mode_callback(&cb[1]), 0);
    EXPECT_NE(dos::_go32_dpmi_free_iret_wrapper(&wr[1]), 0);
    EXPECT_EQ(host::callbacks_held(), 2);
    EXPECT_EQ(host::wrappers_held(), 2);
    dos::_go32_dpmi_seginfo none{}; // no handler: nothing to run
    EXPECT_NE(dos::_go32_dpmi_allocate_iret_wrapper(&none), 0);
    EXPECT_NE(dos::_go32_dpmi_allocate_real_mode_callback_iret(&none, &regs), 0);
    // A reset drops hooks that were not freed, so none leak into the next test.
    host::reset();
    EXPECT_EQ(host::callbacks_held(), 0);
    EXPECT_EQ(host::wrappers_held(), 0);
}

TEST_F(SoundInterruptsHooks, AFailureAskedForComesOnce) {
    dos::_go32_dpmi_registers regs{};
    const struct {
        host::Fault fault;
        int code;
    } cases[] = {
        {host::Fault::RealModeCallback, 0x8015},
        {host::Fault::IretWrapper, 0x1234},
        {host::Fault::FreeDosMemory, 9},
    };
    for (const auto& c : cases) {
        PowerOn();
        host::fail_next(c.fault, c.code);
        dos::_go32_dpmi_seginfo info{};
        info.handler = Nothing;
        info.size = 0x3000;
        // Makes the same call twice with the same structure: the first takes the planned failure,
        // the second must go through as if nothing had happened.
        auto request = [&] {
            switch (c.fault) {
            case host::Fault::RealModeCallback:
                return dos::_go32_dpmi_allocate_real_mode_callback_iret(&info, &regs);
            case host::Fault::IretWrapper: return dos::_go32_dpmi_allocate_iret_wrapper(&info);
            case host::Fault::FreeDosMemory: return dos::_go32_dpmi_free_dos_memory(&info);
            }
            return -1;
        };
        // Freeing needs a block to free. The planned fault is for the free alone, so this
        // allocation does not use it up.
        if (c.fault == host::Fault::FreeDosMemory) {
            ASSERT_EQ(dos::_go32_dpmi_allocate_dos_memory(&info), 0);
        }
        EXPECT_EQ(request(), c.code);
        // A failed allocation holds nothing, while a failed free leaves its block held; after the
        // retry the two counts are the other way round.
        EXPECT_EQ(host::callbacks_held() + host::wrappers_held() + host::dos_blocks_held(),
                  c.fault == host::Fault::FreeDosMemory ? 1 : 0);
        EXPECT_EQ(request(), 0);
        EXPECT_EQ(host::callbacks_held() + host::wrappers_held() + host::dos_blocks_held(),
                  c.fault == host::Fault::FreeDosMemory ? 0 : 1);
    }
}

TEST_F(SoundInterruptsHooks, VectorsAtPowerOnAndBack) {
    for (int v : {0x08, 0x0F, 0x10, 0xFF}) {
        EXPECT_EQ(host::real_mode_vector(v), 0xF000FF53u) << v;
        // The host packs a protected-mode vector as selector above a 32-bit offset. At power-on
        // the selector is not the program's, so the vector leads to the extender's default.
        EXPECT_NE(host::protected_mode_vector(v) >> 32, dos::_go32_my_cs()) << v;
    }
    // The real-mode table is in conventional memory at 0000:0000, offset then segment.
    dos::_go32_dpmi_seginfo info{};
    info.rm_segment = 0x1234;
    info.rm_offset = 0x5678;
    info.pm_selector = 0x99;
    info.pm_offset = 0xABCDEF;
    ASSERT_EQ(dos::_go32_dpmi_set_real_mode_interrupt_vector(0x0F, &info), 0);
    ASSERT_EQ(dos::_go32_dpmi_set_protected_mode_interrupt_vector(0x0F, &info), 0);
    // Each entry takes four bytes, so vector 0x0F is at 0x3C. Low bytes come first: 1234:5678 is
    // stored as 78 56 34 12.
    const std::uint8_t* ivt = host::conventional_memory() + 0x0F * 4;
    EXPECT_EQ(ivt[0] | ivt[1] << 8, 0x5678);
    EXPECT_EQ(ivt[2] | ivt[3] << 8, 0x1234);
    dos::_go32_dpmi_seginfo back{};
    // Both reads can share one structure, since the real-mode and protected-mode vectors fill
    // different fields.
    ASSERT_EQ(dos::_go32_dpmi_get_real_mode_interrupt_vector(0x0F, &back), 0);
    ASSERT_EQ(dos::_go32_dpmi_get_protected_mode_interrupt_vector(0x0F, &back), 0);
    EXPECT_EQ(back.rm_segment, 0x1234);
    EXPECT_EQ(back.rm_offset, 0x5678);
    EXPECT_EQ(back.pm_selector, 0x99);
    EXPECT_EQ(back.pm_offset, 0xABCDEFu);
    EXPECT_EQ(host::protected_mode_vector(0x0F), 0x99'00ABCDEFull);
    // A number outside the table is refused, not read outside it.
    EXPECT_NE(dos::_go32_dpmi_get_real_mode_interrupt_vector(256, &back), 0);
    // 256 is the first number past the table's 256 entries and -1 the last before it, so both ends
    // are tried, one by a read and one by a write.
    EXPECT_NE(dos::_go32_dpmi_set_protected_mode_interrupt_vector(-1, &info), 0);
}

} // namespace
