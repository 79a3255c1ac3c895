// Recorded runs and frame sequences: the keys of a run written out as a key script
// (PLOVIK_RECORD), and a PNG of every frame (PLOVIK_DUMP with a %d pattern).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine.h"
#include "platform/keys/keycodes.h"

namespace machine {

namespace {

// Plain values only: the machine may power on while other files are still being initialised.
std::FILE* record_file = nullptr;
bool record_failed = false; // said once: a full disk would otherwise go unnoticed
bool dump_failed = false;   // one message, then the sequence stops: no flood of errors

// The parts of a dump pattern around its one conversion.
struct Pattern {
    std::string before, after;
    bool has_number = false;
    bool zeros = false;
    int width = 0;
    int run_width = -1; // the width this run fills to, fixed at its first frame
};

// The last pass a run can reach, with and without a backend (a headless run has a quit pass).
int bound_with_backend = -1, bound_headless = -1;

int digits(int n) {
    return static_cast<int>(std::to_string(n).size());
}

bool parse_pattern(const std::string& text, Pattern* out, std::string* error) {
    Pattern p;
    std::string* part = &p.before;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        std::size_t at = i++;
        if (i < text.size() && text[i] == '%') {
            *part += '%';
            continue;
        }
        bool zeros = i < text.size() && text[i] == '0';
        if (zeros) ++i;
        int width = 0, digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 2) {
            width = width * 10 + (text[i++] - '0');
            ++digits;
        }
        if (i >= text.size() || text[i] != 'd') {
            // The conversion cut out first: "\"" + text.substr(...) makes GCC 12 at -O3 warn of
            // an overlapping copy that cannot happen.
            const std::string conversion(text, at, i + 1 - at);
            *error = '"' + conversion +
                     "\" is no conversion a frame pattern may hold (only %d, %05d and the like, "
                     "and %% for a percent sign)";
            return false;
        }
        if (p.has_number) {
            *error = "a frame pattern holds one %d, not two";
            return false;
        }
        p.has_number = true;
        p.zeros = zeros;
        p.width = width;
        part = &p.after;
    }
    *out = p;
    return true;
}

// The file name of frame n. Built by hand rather than by printf, so that nothing the user
// typed is ever read as a format.
std::string frame_path(const Pattern& p, int n, int width) {
    std::string number = std::to_string(n);
    if (static_cast<int>(number.size()) < width)
        number.insert(0, width - number.size(), p.zeros ? '0' : ' ');
    return p.before + number + p.after;
}

// The settings' dump pattern, parsed once at power-on (the settings have been checked by then).
Pattern& dump_pattern() {
    static Pattern* p = new Pattern;
    return *p;
}

void dump_frame(Pattern& p, int n) {
    if (dump_failed) return;
    // A pattern with a width fills to as many digits as the last pass the run can reach needs,
    // so that a run past 99999 passes under %05d keeps its files in the order of their names.
    // Where the width given holds every pass of the run, names are as they always were; %d
    // stays unfilled.
    if (p.run_width < 0) {
        int bound = last_pass_bound();
        p.run_width = p.width > 0 && bound >= 0 ? std::max(p.width, digits(bound)) : p.width;
    }
    std::string path = frame_path(p, n, p.run_width);
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!host::dump_png(path)) {
        std::fprintf(stderr, "could not write %s; no further frames are written\n", path.c_str());
        dump_failed = true;
    }
}

} // namespace

bool check_dump_pattern(const std::string& pattern, std::string* error) {
    Pattern p;
    return parse_pattern(pattern, &p, error);
}

bool dumps_every_frame() {
    return dump_pattern().has_number;
}

void count_last_pass() {
    const Settings& s = get().settings;
    auto quits = [&](int pass) {
        // The program reads the first key of a pass; an ESC there ends the run.
        auto it = s.keys.find(pass);
        return it != s.keys.end() && (it->second.front() & 0xFF) == keycodes::character::ESC;
    };
    auto earliest = [](int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };
    int script = -1;
    for (const auto& [pass, words] : s.keys)
        if (pass > 0 && quits(pass)) {
            script = pass;
            break;
        }
    bound_with_backend = earliest(script, s.ended.pass);
    bound_headless = bound_with_backend;
    if (s.quit_pass > 0) {
        // The quit pass's ESC comes behind the scripted keys of the pass: the run goes on while
        // every pass from there has one.
        int end = s.quit_pass;
        while (s.keys.count(end) && !quits(end)) ++end;
        bound_headless = earliest(bound_headless, end);
    }
}

int last_pass_bound() {
    return get().backend ? bound_with_backend : bound_headless;
}

void recorder_power_on() {
    Machine& m = get();
    count_last_pass();
    dump_failed = false;
    std::string error;
    dump_pattern() = {};
    if (!m.settings.dump.empty()) parse_pattern(m.settings.dump, &dump_pattern(), &error);
    if (record_file) std::fclose(record_file); // a reset starts the record afresh
    record_file = nullptr;
    record_failed = false;
    const std::string& path = m.settings.record;
    if (path.empty()) return;
    record_file = std::fopen(path.c_str(), "w");
    if (!record_file) {
        std::fprintf(stderr, "PLOVIK_RECORD: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

namespace {

// Flushed at once: a run that ends badly still leaves every line it had.
void record_flush() {
    const bool flushed = std::fflush(record_file) == 0;
    if ((flushed && !std::ferror(record_file)) || record_failed) return;
    record_failed = true;
    std::fprintf(stderr, "PLOVIK_RECORD: could not write %s; the record is incomplete\n",
                 get().settings.record.c_str());
}

} // namespace

void record_show_mark(const char* kind, int pass, std::int64_t microseconds) {
    if (!record_file) return;
    std::fprintf(record_file, "%s %d %lld\n", kind, pass, static_cast<long long>(microseconds));
    record_flush();
}

void record_key(int pass, std::uint16_t word) {
    if (!record_file) return;
    std::fprintf(record_file, "%d:%s\n", pass, host::key_name(word).c_str());
    record_flush();
}

void dump_at_key_test() {
    Machine& m = get();
    if (m.mode == host::VideoMode::Text || m.settings.dump.empty()) return;
    if (dump_pattern().has_number) dump_frame(dump_pattern(), m.pass);
}

void dump_on_leaving_graphics() {
    Machine& m = get();
    if (m.mode == host::VideoMode::Text || m.settings.dump.empty()) return;
    Pattern& p = dump_pattern();
    if (p.has_number) {
        dump_frame(p, m.pass); // the frame of the last pass, drawn after its key test
        return;
    }
    if (!host::dump_png(p.before)) std::fprintf(stderr, "could not write %s\n", p.before.c_str());
}

} // namespace machine
