#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "render/object.h"
#include "tests/support/support.h"

using namespace render;

TEST(FixedSineTable, TellingEntries) {
    std::FILE* file = StreamOf("0 0");
    Init(file);
    std::fclose(file);
    const struct {
        int i;
        Fixed v;
    } cases[] = {
        {0, 1},      {1, 402},      {128, 46340},  {256, 65536},  {384, 46340}, {512, 0},
        {513, -402}, {640, -46340}, {768, -65536}, {896, -46340}, {1023, -402},
    };
    for (auto c : cases) EXPECT_EQ(sint[c.i], c.v) << "entry " << c.i;
    for (int i = 1; i < 512; ++i) EXPECT_EQ(sint[512 + i], -sint[i]) << "entry " << i;
    // Angles index through the low ten bits.
    EXPECT_EQ(sint[-1 & 1023], -402);
    EXPECT_EQ(sint[(1024 + 5) & 1023], sint[5]);
    EXPECT_EQ(sint[(768 + 256) & 1023], 1); // cos of three quarters of a turn
    UnInit();
}

TEST(FixedDivide, TruncatesTowardZeroAndSaturates) {
    const struct {
        std::int32_t a, b, q;
    } cases[] = {
        {1, 3, 21845},
        {-1, 3, -21845},
        {65536, 65536, 65536},
        {65536, 131072, 32768},
        {65536, 32768, 131072},
        {-7, 2, -229376},
        {INT_MAX, 1, INT_MAX}, // 2^47 - 1 does not fit
        {INT_MIN, 1, INT_MIN},
        {INT_MIN, -1, INT_MAX}, // sign of the quotient, not of the dividend
        {32768, 1, INT_MAX},    // exactly 2^31
        {-32768, 1, INT_MIN},   // exactly -2^31 fits
        {32767, 1, 32767 * 65536},
    };
    for (auto c : cases) EXPECT_EQ(fd(c.a, c.b), c.q) << c.a << " / " << c.b;
}

// The quotient as the 64-bit divide forms it, saturated by sign.
std::int32_t Divided64(std::int32_t a, std::int32_t b) {
    const std::int64_t q = (std::int64_t{a} * 65536) / b;
    return q > INT_MAX ? INT_MAX : q < INT_MIN ? INT_MIN : static_cast<std::int32_t>(q);
}

TEST(FixedDivide, MatchesTheWideDivideEverywhere) {
    // The double-precision quotient truncates to the same integer wherever the exact one lies:
    // at the extremes, across the saturation boundary, and just off whole quotients.
    const std::int32_t divisors[] = {
        1,       -1,      2,          -2,     3,     7,       -9,
        255,     65535,   65536,      -65536, 65537, 1 << 30, (1 << 30) + 1,
        INT_MAX, INT_MIN, INT_MIN + 1};
    for (std::int32_t b : divisors) {
        std::vector<std::int32_t> dividends = {INT_MIN, INT_MIN + 1, -65536,      -1,     0,
                                               1,       65536,       INT_MAX - 1, INT_MAX};
        // The dividends whose quotient is nearest to +-2^31 and 2^31 - 1, and their neighbours.
        for (std::int64_t edge :
             {-(std::int64_t{1} << 31), (std::int64_t{1} << 31) - 1, std::int64_t{1} << 31}) {
            const std::int64_t a = edge * b / 65536;
            for (std::int64_t d = -2; d <= 2; ++d)
                if (a + d >= INT_MIN && a + d <= INT_MAX)
                    dividends.push_back(static_cast<std::int32_t>(a + d));
        }
        for (std::int32_t a : dividends) ASSERT_EQ(fd(a, b), Divided64(a, b)) << a << " / " << b;
    }
    // Quotients one 1/|b| beside a whole number, the nearest a rounding could come to one.
    for (std::int32_t b : {3, 7, 65537, 1000003, INT_MAX}) {
        for (std::int64_t a = 1; a < 200000; ++a) {
            const std::int64_t r = (a * 65536) % b;
            if (r != 1 && r != b - 1) continue;
            ASSERT_EQ(fd(static_cast<std::int32_t>(a), b),
                      Divided64(static_cast<std::int32_t>(a), b));
            ASSERT_EQ(fd(static_cast<std::int32_t>(-a), b),
                      Divided64(static_cast<std::int32_t>(-a), b));
        }
    }
    // And random pairs of every size.
    std::mt19937 rng(2024);
    for (int i = 0; i < 2000000; ++i) {
        const std::int32_t a = static_cast<std::int32_t>(rng()) >> (rng() % 32);
        const std::int32_t b = static_cast<std::int32_t>(rng()) >> (rng() % 32);
        if (b == 0) continue;
        ASSERT_EQ(fd(a, b), Divided64(a, b)) << a << " / " << b;
    }
}

TEST(FixedDivideDeathTest, ZeroDivisorEndsTheProgram) {
    EXPECT_EXIT(STDOUT_TO_STDERR(fd(5, 0)), testing::ExitedWithCode(1), "^b==0$");
    EXPECT_EXIT(STDOUT_TO_STDERR(fd(0, 0)), testing::ExitedWithCode(1), "^b==0$");
}

TEST(FixedProduct, PreShiftsBothFactors) {
    const struct {
        Fixed a, b, p;
    } cases[] = {
        {65536, 65536, 65536},
        {255, 65536, 0},   // below 256 contributes nothing
        {-1, 65536, -256}, // the shift floors toward minus infinity
        {-65536, 65536, -65536},
        {98304, 98304, 147456},              // 1.5 * 1.5
        {0x7FFFFF00, 0x7FFFFF00, -16777215}, // only the low 32 bits of (2^23 - 1)^2
    };
    for (auto c : cases) EXPECT_EQ(mul(c.a, c.b), c.p) << c.a << " * " << c.b;
    const Fixed a[3] = {65536, 65536, 65536}, b[3] = {65536, -65536, 32768};
    EXPECT_EQ(dot(a, b), 32768);
}
