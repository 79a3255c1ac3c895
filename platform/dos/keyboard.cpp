// The keyboard: the BIOS type-ahead buffer and key scripts; the prompt's key from the host's
// console.
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dos.h"
#include "platform/keys/keycodes.h"
#include "platform/pc/cpu.h"
#include "platform/pc/handover.h"
#include "platform/pc/machine.h"

namespace {

std::uint16_t head() {
    return machine::peek16(dos::BIOS_KEYBOARD_HEAD);
}
std::uint16_t tail() {
    return machine::peek16(dos::BIOS_KEYBOARD_TAIL);
}

std::uint16_t next(std::uint16_t at) {
    at += 2;
    return at >= machine::KEYBOARD_END ? machine::KEYBOARD_START : at;
}

// Takes the next key word out of the buffer; false when it is empty or its pointers are not
// inside the buffer (the program could have written them).
bool pop(std::uint16_t* word) {
    std::uint16_t h = head();
    if (h == tail() || h < machine::KEYBOARD_START || h >= machine::KEYBOARD_END) return false;
    *word = machine::peek16(machine::BIOS_DATA + h);
    machine::poke16(dos::BIOS_KEYBOARD_HEAD, next(h));
    return true;
}

// A key for a read the buffer cannot answer: a person's, from the display or, at the text
// screen's prompt, from the terminal the program was started from, whichever comes first. When
// nobody can answer, the headless prompt goes on as a replay without a key for it does, and
// any other wait ends the program rather than hang. A scripted run in a display waits for no
// person: its prompt goes on at once.
std::uint16_t wait_for_key(machine::Machine& m) {
    const bool text = m.mode == host::VideoMode::Text;
    std::fflush(stdout); // what the program printed is on the screen it waits over
    handover::publish(); // while it waits, the display shows what it waits over
    if (m.backend && m.settings.scripted) return text ? keycodes::word::ENTER : keycodes::word::ESC;
    const bool terminal = text && machine::console_present();
    std::uint16_t word = 0;
    if (!m.backend)
        word = terminal ? machine::console_key(-1) : 0;
    else if (!terminal)
        word = m.backend->wait_key(-1);
    else
        while (!(word = machine::console_key(20)) && !(word = m.backend->wait_key(0))) {
        }
    if (terminal) machine::console_done();
    if (!word) return m.backend || !text ? keycodes::word::ESC : keycodes::word::ENTER;
    machine::record_key(m.pass, word);
    return word;
}

void inject(int pass) {
    machine::Machine& m = machine::get();
    auto it = m.settings.keys.find(pass);
    if (it == m.settings.keys.end()) return;
    for (std::uint16_t word : it->second) host::push_key(word);
    m.settings.keys.erase(it);
}

} // namespace

namespace dos {

int kbhit() {
    machine::Machine& m = machine::get();
    // A pass looks at the frame dump only where there is one, and at the key script only once
    // the pass of its first key has come.
    if (!m.settings.dump.empty()) machine::dump_at_key_test();
    machine::movie_at_key_test();
    machine::progress_at_key_test();
    handover::at_key_test();
    ++m.pass;
    if (!m.settings.keys.empty() && m.settings.keys.begin()->first <= m.pass) inject(m.pass);
    if (m.backend)
        m.backend->poll();
    else if (m.settings.quit_pass > 0 && m.pass >= m.settings.quit_pass)
        // From the quit pass on, before every pass: a scripted key of the same pass is read
        // first, and the buffer is cleared after it, ESC and all.
        host::push_key(keycodes::word::ESC);
    return head() != tail();
}

int getch() {
    machine::Machine& m = machine::get(); // before real mode: power-on would leave it
    cpu::RealMode dos; // DOS's console input: an interrupt meanwhile arrives in real mode
    if (m.pending_scan >= 0) {
        int scan = m.pending_scan;
        m.pending_scan = -1;
        return scan;
    }
    std::uint16_t word = 0;
    if (!pop(&word)) {
        if (m.pass == 0) inject(0);
        if (!pop(&word)) word = wait_for_key(m);
    }
    if ((word & 0xFF) == keycodes::character::NONE) {
        m.pending_scan = word >> 8;
        return keycodes::character::NONE;
    }
    return word & 0xFF;
}

} // namespace dos

namespace host {

bool push_key(std::uint16_t word) {
    std::uint16_t t = tail();
    if (t < machine::KEYBOARD_START || t >= machine::KEYBOARD_END) return false;
    if (next(t) == head()) return false; // full: the BIOS beeps and drops the key
    machine::poke16(machine::BIOS_DATA + t, word);
    machine::poke16(dos::BIOS_KEYBOARD_TAIL, next(t));
    machine::record_key(machine::get().pass, word);
    return true;
}

bool set_key_script(const std::string& script, std::string* error) {
    std::map<int, std::vector<std::uint16_t>> keys;
    machine::Settings marks;
    if (!machine::parse_key_script(script, &keys, error) ||
        !machine::parse_show_marks(script, &marks, error))
        return false;
    machine::Settings& s = machine::get().settings;
    s.scripted = !keys.empty();
    s.keys = std::move(keys);
    s.shown = std::move(marks.shown);
    s.ended = marks.ended;
    machine::count_last_pass();
    return true;
}

void set_quit_pass(int pass) {
    machine::get().settings.quit_pass = pass;
    machine::count_last_pass();
}

} // namespace host
