// Show marks: which frames a person saw, and when. A recorded run writes them into its key script
// as comment lines, which the keys' own reading passes over:
//
//   #shown PASS MICROSECONDS   the screen after PASS passes was shown from then on
//   #ended PASS MICROSECONDS   the run left graphics mode at pass PASS (the last line)
//
// Times count from the start of the record. A replay reads them back to make its movie.
#include <cstdlib>
#include <sstream>
#include <string>

#include "machine.h"

namespace machine {

namespace {

// A whole decimal number from 0 to max, digits only.
bool read_number(const std::string& text, std::int64_t max, std::int64_t* value) {
    if (text.empty() || text.size() > 19) return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        int digit = c - '0';
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

} // namespace

bool parse_show_marks(const std::string& script, Settings* settings, std::string* error) {
    std::vector<ShowMark> shown;
    ShowMark ended{-1, 0};
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind, pass, time, extra;
        in >> kind;
        if (kind != "#shown" && kind != "#ended") continue; // keys, or a comment of another kind
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::int64_t p = 0, t = 0;
        if (!(in >> pass >> time) || in >> extra || !read_number(pass, 1000000000, &p) ||
            !read_number(time, INT64_MAX, &t)) {
            *error = "show mark \"" + line + "\" is not " + kind + " PASS MICROSECONDS";
            return false;
        }
        const ShowMark mark{static_cast<int>(p), t};
        // A mark never goes back on the one before it: the replay takes frames in pass order.
        const ShowMark* last = !shown.empty() ? &shown.back() : nullptr;
        if (ended.pass >= 0 ||
            (last && (mark.pass < last->pass || mark.microseconds < last->microseconds))) {
            *error = "show mark \"" + line + "\" comes " +
                     (ended.pass >= 0 ? "after the #ended mark" : "before the mark above it");
            return false;
        }
        if (kind == "#shown")
            shown.push_back(mark);
        else
            ended = mark;
    }
    settings->shown = std::move(shown);
    settings->ended = ended;
    return true;
}

} // namespace machine
