// The text screen: what the program writes to its standard output goes on the 80 x 25 text
// screen as DOS's console put it there, and the character generator draws it in the console
// font the build took; the program's own screens (the banner, the statistics, a fatal message)
// are held against goldens, cell for cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/startup.h"
#include "display/display.h"
#include "platform/controls/host.h"
#include "platform/pc/machine.h"
#include "tests/support/program.h"
#include "tests/support/run.h"
#include "tests/support/support.h"

namespace {

constexpr int kColumns = 80, kRows = 25;

// The screen's characters, a string per row, the blanks at the ends of the rows left off.
std::vector<std::string> Rows() {
    const std::uint8_t* cells = host::text_cells();
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
        std::string row;
        for (int c = 0; c < kColumns; ++c) row += static_cast<char>(cells[2 * (r * kColumns + c)]);
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

// The attributes that are not the mode set's light grey on black, as "row,column=attribute".
std::string OddAttributes() {
    const std::uint8_t* cells = host::text_cells();
    std::string odd;
    for (int i = 0; i < kColumns * kRows; ++i)
        if (cells[2 * i + 1] != 0x07)
            odd += std::to_string(i / kColumns) + "," + std::to_string(i % kColumns) + "=" +
                   std::to_string(cells[2 * i + 1]) + " ";
    return odd;
}

std::string Cursor() {
    int column = -1, row = -1;
    host::text_cursor(&column, &row);
    return std::to_string(column) + "," + std::to_string(row);
}

// A fresh machine in the text mode, its screen blank; what this process printed before is out.
void FreshScreen() {
    std::fflush(stdout);
    host::reset();
    display::TextMode();
}

void Console(const std::string& bytes) {
    machine::console_output(bytes.data(), bytes.size());
}

TEST(TextScreen, TheConsoleWritesAsATeletype) {
    const std::string eighty(80, 'x');
    const struct {
        const char* says;
        std::string bytes;
        std::map<int, std::string> rows; // the rows not blank
        const char* cursor;
    } cases[] = {
        {"text from the top left", "Press a Key", {{0, "Press a Key"}}, "11,0"},
        {"a line end is a carriage return and a line feed",
         "ab\ncd\n",
         {{0, "ab"}, {1, "cd"}},
         "0,2"},
        {"a carriage return alone goes back over the row", "abcd\rXY", {{0, "XYcd"}}, "2,0"},
        {"tabs stop at every eighth column",
         "\tCursor\tx\t\ty",
         {{0, "        Cursor  x               y"}},
         "33,0"},
        {"a tab in a stop's column goes to the next", "1234567\tz\t", {{0, "1234567 z"}}, "16,0"},
        {"backspace steps back, not past the row's start", "\bab\b\bC", {{0, "Cb"}}, "1,0"},
        {"the bell shows nothing", "a\ab", {{0, "ab"}}, "2,0"},
        {"the 81st character starts the next row", eighty + "y", {{0, eighty}, {1, "y"}}, "1,1"},
        {"a tab from the last column wraps",
         std::string(79, '.') + "\tz",
         {{0, std::string(79, '.')}, {1, "z"}},
         "1,1"},
    };
    for (const auto& c : cases) {
        FreshScreen();
        Console(c.bytes);
        std::vector<std::string> want(kRows);
        for (const auto& [row, text] : c.rows) want[row] = text;
        EXPECT_EQ(Rows(), want) << c.says;
        EXPECT_EQ(Cursor(), c.cursor) << c.says;
        EXPECT_EQ(OddAttributes(), "") << c.says;
    }
}

TEST(TextScreen, ScrollsUpPastTheLastRow) {
    FreshScreen();
    for (int i = 0; i < 26; ++i) Console("line " + std::to_string(i) + "\n");
    std::vector<std::string> rows = Rows();
    // Two rows went off the top: the one that would have been the 26th, and the line feed of
    // the last line.
    EXPECT_EQ(rows[0], "line 2");
    EXPECT_EQ(rows[23], "line 25");
    EXPECT_EQ(rows[24], "");
    EXPECT_EQ(Cursor(), "0,24");
    EXPECT_EQ(OddAttributes(), "");
}

TEST(TextScreen, AModeSetClearsItAndGraphicsKeepItUnseen) {
    FreshScreen();
    Console("banner\n");
    display::GraphMode();
    // Written in the graphics mode: into text memory, not onto the picture.
    Console("in graphics");
    EXPECT_EQ(Rows()[1], "in graphics");
    for (int i = 0; i < 320 * 200; ++i) ASSERT_EQ(display::screen[i], 0) << "pixel " << i;
    display::TextMode();
    EXPECT_EQ(Rows(), std::vector<std::string>(kRows));
    EXPECT_EQ(Cursor(), "0,0");
    // The text mode set again, from the text mode: cleared again.
    Console("more");
    display::TextMode();
    EXPECT_EQ(Rows(), std::vector<std::string>(kRows));
    host::reset();
}

// The program's standard output reaches the screen, and the host's standard output unchanged.
TEST(TextScreen, TheProgramsStandardOutputGoesToBoth) {
    FreshScreen();
    testing::internal::CaptureStdout();
    std::printf("Sumary of Keys\n\t. ,             :change the DISTANCE of the object\n");
    std::printf("%s", "object_file not found");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sumary of Keys\n\t. ,             :change the DISTANCE of the object\n"
              "object_file not found");
    std::vector<std::string> rows = Rows();
    EXPECT_EQ(rows[0], "Sumary of Keys");
    EXPECT_EQ(rows[1], "        . ,             :change the DISTANCE of the object");
    EXPECT_EQ(rows[2], "object_file not found");
    EXPECT_EQ(Cursor(), "21,2");
    host::reset();
}

// --- The program's screens against their goldens ------------------------------------------------

// The figures that change from run to run or build to build: the build date, the free memory,
// the rates.
std::string Masked(const std::string& row) {
    static const std::regex date("^Plovik \\([^)]*\\)"), figure("-?[0-9]+(\\.[0-9]+)?");
    return std::regex_replace(std::regex_replace(row, date, "Plovik (#)"), figure, "#");
}

// The screen as its golden holds it: the rows, masked, then the cursor.
std::string ScreenText() {
    std::string text;
    for (const std::string& row : Rows()) text += Masked(row) + "\n";
    return text + "cursor " + Cursor() + "\n";
}

void MatchesGolden(const std::string& name) {
    ASSERT_EQ(OddAttributes(), "") << name;
    const std::string path = std::string(PLOVIK_SOURCE) + "/tests/golden/text/" + name + ".txt";
    const std::string got = ScreenText();
    if (std::getenv("PLOVIK_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(got, Slurp(path)) << name << ": the screen differs from " << path;
}

// The steps of main up to its first wait, in this process, with a key script for the prompt.
void Greeted() {
    PowerOn();
    std::string error;
    ASSERT_TRUE(host::set_key_script("0:ENTER", &error)) << error;
    display::TextMode(); // what this process printed before is not the program's
    app::Greet();
}

TEST(TextScreenGolden, Banner) {
    testing::internal::CaptureStdout();
    Greeted();
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed.ends_with("Press a Key\n")) << printed;
    MatchesGolden("banner");
    app::ResetProgram();
}

TEST(TextScreenGolden, Statistics) {
    testing::internal::CaptureStdout();
    StartProgram();
    for (int i = 0; i < 3; ++i) app::Pass();
    app::ShutDown();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(printed, kStatistics)) << printed;
    MatchesGolden("statistics");
    app::ResetProgram();
}

TEST(TextScreenGolden, FatalMessage) {
    // The banner and the key summary, then the object file missing: the mode set of the fatal
    // exit leaves the message alone on the screen.
    const std::string dir = AssetDir("fatal");
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    testing::internal::CaptureStdout();
    Greeted();
    {
        Survive survive;
        app::AllocateBitmap();
        char program[] = "plovik", missing[] = "teapot";
        char* argv[] = {program, missing, nullptr};
        EXPECT_THROW(app::InitFiles(2, argv), Ended);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(here);
    EXPECT_TRUE(printed.ends_with("Press a Key\nobject_file not found")) << printed;
    MatchesGolden("fatal");
    app::ResetProgram();
}

// --- The character generator against the font file ---------------------------------------------

// The console font the build made the character generator from, read here on its own: its
// glyphs, and for each Unicode character the glyph that draws it.
struct ConsoleFont {
    std::string glyphs;
    std::map<unsigned, int> glyph_of;
};

ConsoleFont ReadFont() {
    ConsoleFont font;
    std::FILE* in = popen(("gzip -dc " + Quote(PLOVIK_CONSOLE_FONT)).c_str(), "r");
    if (!in) return font;
    std::string d;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) d.append(buffer, n);
    pclose(in);
    // A version 1 font with its table of characters: 36 04, mode, 16 bytes a glyph.
    if (d.size() < 4 || d[0] != '\x36' || d[1] != '\x04' || d[3] != 16) return font;
    const int count = d[2] & 1 ? 512 : 256;
    font.glyphs = d.substr(4, count * 16);
    std::size_t at = 4 + count * 16;
    for (int g = 0; g < count && at + 1 < d.size(); ++g) {
        bool sequence = false;
        for (; at + 1 < d.size(); at += 2) {
            unsigned u = static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1])
                                                                 << 8;
            if (u == 0xFFFF) break;
            if (u == 0xFFFE) sequence = true;
            if (!sequence) font.glyph_of.emplace(u, g);
        }
        at += 2;
    }
    return font;
}

TEST(TextScreenGolden, DrawnGlyphForGlyphInTheConsoleFont) {
    const ConsoleFont font = ReadFont();
    ASSERT_FALSE(font.glyphs.empty()) << "cannot read " << PLOVIK_CONSOLE_FONT;
    testing::internal::CaptureStdout();
    Greeted();
    testing::internal::GetCapturedStdout();
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 768> colours{};
    host::text_picture(&pixels, &colours);
    ASSERT_EQ(pixels.size(), 640u * 400);
    // Light grey on black, the BIOS's colours.
    EXPECT_EQ((std::vector<int>{colours[0], colours[1], colours[2]}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ((std::vector<int>{colours[21], colours[22], colours[23]}),
              (std::vector<int>{42, 42, 42}));
    const std::uint8_t* cells = host::text_cells();
    int drawn = 0, wrong = 0;
    std::string first_wrong;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const unsigned ch = cells[2 * (r * kColumns + c)];
            ASSERT_TRUE(ch >= 32 && ch < 127) << "row " << r << " column " << c << ": " << ch;
            auto it = font.glyph_of.find(ch); // ASCII is its own code in code page 437
            ASSERT_NE(it, font.glyph_of.end()) << "the font has no '" << char(ch) << "'";
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool lit =
                        static_cast<unsigned char>(font.glyphs[it->second * 16 + y]) & (0x80 >> x);
                    const int got = pixels[(r * 16 + y) * 640 + c * 8 + x];
                    if (got != (lit ? 7 : 0) && wrong++ == 0)
                        first_wrong = "'" + std::string(1, char(ch)) + "' at row " +
                                      std::to_string(r) + " column " + std::to_string(c);
                }
            drawn += ch != ' ';
        }
    EXPECT_GT(drawn, 300) << "the banner's screen holds less text than it should";
    EXPECT_EQ(wrong, 0) << "pixels not the font's, the first in " << first_wrong;
    app::ResetProgram();
}

} // namespace
