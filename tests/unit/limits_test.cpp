// The run's resource limits: their variables, defaults, arithmetic at the edges and messages.
#include "app/limits.h"

#include "app/app.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/statvfs.h>

namespace {

// Sets (or, with nullopt, unsets) one variable for the life of a test and re-reads the limits.
struct EnvVar {
    std::string name;
    // Stays empty if the variable was not set before, so that the destructor removes it again
    // instead of leaving an empty value behind.
    std::optional<std::string> saved;
    EnvVar(const char* var, std::optional<std::string> value) : name(var) {
        // The old value is copied into a string before setenv or unsetenv runs, as either may
        // invalidate the pointer that getenv returned.
        if (const char* old = getenv(var))
            saved = old;
        if (value)
            setenv(var, value->c_str(), 1);
        else
            unsetenv(var);
        // Must follow the change to the environment. The disk tests also count on their charges
        // starting from zero after it.
        limit_reset();
    }
    ~EnvVar() {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
        limit_reset();
    }
};

// Captures what the limits report on the console; they report even when it is quiet.
struct Console {
    // A member initializer runs before the constructor body, so this holds the level from before
    // the body sets it to 0.
    unsigned saved = debug;
    Console() {
        debug = 0;
        testing::internal::CaptureStdout();
    }
    // Call this once per object: it ends the capture and restores the debug level, and no
    // destructor does either. A capture left open would make the next one abort.
    std::string text() {
        debug = saved;
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST(LimitParse, NumbersAndBinarySuffixes) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t value;
    };
    // The two T cases sit on either side of the 64-bit edge: 16777216T is 2^24 * 2^40 = 2^64, one
    // too many, while 16777215T is 2^64 - 2^40 and fits.
    const Case cases[] = {
        {"0", true, 0},
        {"1073741824", true, 1073741824},
        {"4k", true, 4096},
        {"4K", true, 4096},
        {"3M", true, 3u << 20},
        {"2G", true, std::uint64_t{2} << 30},
        {"1t", true, std::uint64_t{1} << 40},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"16777216T", false, 0},
        {"16777215T", true, std::uint64_t{16777215} << 40},
        {"", false, 0},
        {"-1", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"5KB", false, 0},
        {"1.5G", false, 0},
        {"G", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        // A marker value, which shows below that a refused text leaves the caller's variable
        // untouched.
        std::uint64_t value = 12345;
        EXPECT_EQ(limit_parse(c.text, &value), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, 12345u) << c.text;
    }
}

TEST(LimitArea, DefaultIsTwoToTheThirtyPixels) {
    EnvVar area("OMBRASK_AREA_LIMIT", std::nullopt);
    EXPECT_EQ(limit_area(), std::uint64_t{1} << 30);
    // 32768 * 32768 is 2^15 * 2^15 = 2^30, exactly the limit and still allowed. One more row, as
    // in the refused case below, goes over it.
    EXPECT_EQ(limit_check_area(32768, 32768, "Page"), 0);
    EXPECT_EQ(limit_check_area(1, std::uint64_t{1} << 30, "Page"), 0);
    Console console;
    EXPECT_EQ(limit_check_area(32768, 32769, "Page"), -1);
    EXPECT_EQ(console.text(), "Page of 32768 x 32769 pixels exceeds the area limit of 1073741824 "
                              "pixels (OMBRASK_AREA_LIMIT)\n");
}

TEST(LimitArea, VariableSetsTheLimitAndTheEdgeIsInside) {
    EnvVar area("OMBRASK_AREA_LIMIT", "100");
    EXPECT_EQ(limit_area(), 100u);
    EXPECT_EQ(limit_check_area(10, 10, "Bitmap"), 0);
    EXPECT_EQ(limit_check_area(100, 1, "Bitmap"), 0);
    // An area of zero fits whatever the other side is. A check that divides the limit by a side
    // has to deal with the zero first.
    EXPECT_EQ(limit_check_area(0, UINT64_MAX, "Bitmap"), 0);
    Console console;
    EXPECT_EQ(limit_check_area(101, 1, "Bitmap"), -1);
    EXPECT_EQ(limit_check_area(11, 10, "Bitmap"), -1);
    // A product past 2^64 must not wrap round to a small area.
    EXPECT_EQ(limit_check_area(std::uint64_t{1} << 32, std::uint64_t{1} << 32, "Bitmap"), -1);
    // Modulo 2^64 this product wraps to 1, and the one above to 0. Both would pass a limit of 100.
    EXPECT_EQ(limit_check_area(UINT64_MAX, UINT64_MAX, "Bitmap"), -1);
    std::string text = console.text();
    EXPECT_NE(text.find("Bitmap of 101 x 1 pixels exceeds the area limit of 100 pixels "
                        "(OMBRASK_AREA_LIMIT)\n"),
              std::string::npos)
        << text;
}

TEST(LimitArea, ValueThatIsNotANumberRefusesEveryRaster) {
    EnvVar area("OMBRASK_AREA_LIMIT", "lots");
    // An unreadable value gives a limit of 0, not the default, so a typing error cannot lift the
    // restriction unnoticed.
    EXPECT_EQ(limit_area(), 0u);
    Console console;
    EXPECT_EQ(limit_check_area(1, 1, "Page"), -1);
    // The exact match shows that the refusal names the bad variable instead of reporting an area
    // over a limit of 0.
    EXPECT_EQ(console.text(), "OMBRASK_AREA_LIMIT=\"lots\" is not a limit: give a number, "
                              "optionally followed by K, M, G or T\n");
}

TEST(LimitDisk, DefaultIsEightGibibytesOrTheFreeSpace) {
    EnvVar disk("OMBRASK_DISK_LIMIT", std::nullopt);
    struct statvfs st {};
    ASSERT_EQ(statvfs(app_temp_dir(), &st), 0);
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Both are
    // widened first so that the product is computed in 64 bits.
    std::uint64_t space =
        static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    std::uint64_t expected = std::min(space, std::uint64_t{8} << 30);
    // Other processes write to the same file system meanwhile: allow them a little.
    EXPECT_LE(limit_disk(), std::uint64_t{8} << 30);
    EXPECT_NEAR(static_cast<double>(limit_disk()), static_cast<double>(expected), 256.0 * 1048576);
}

TEST(LimitDisk, TemporaryDirectoryWithoutFileSystemKeepsEightGibibytes) {
    EnvVar disk("OMBRASK_DISK_LIMIT", std::nullopt);
    // Declared after disk and before the limit is asked for, so the limit is worked out with the
    // missing directory in place.
    EnvVar temp("TEMP", "/nonexistent/ombrask-limits-test");
    EXPECT_EQ(limit_disk(), std::uint64_t{8} << 30);
}

TEST(LimitDisk, ChargesAddUpToTheLimitAndNoFurther) {
    EnvVar disk("OMBRASK_DISK_LIMIT", "1K");
    EXPECT_EQ(limit_disk(), 1024u);
    EXPECT_EQ(limit_charge_disk(1000, "Decompressed copy"), 0);
    // 1000 + 24 = 1024 reaches the limit exactly and is accepted.
    EXPECT_EQ(limit_charge_disk(24, "Decompressed copy"), 0);
    EXPECT_EQ(limit_disk_used(), 1024u);
    EXPECT_EQ(limit_charge_disk(0, "Decompressed copy"), 0);
    Console console;
    EXPECT_EQ(limit_charge_disk(1, "Decompressed copy"), -1);
    // Added to the 1024 bytes in use, this would wrap to 1023 and look as if it fitted.
    EXPECT_EQ(limit_charge_disk(UINT64_MAX, "Decompressed copy"), -1);
    // 97 is the length of the first message with its newline; whatever the second refusal prints
    // is left out of the comparison.
    EXPECT_EQ(console.text().substr(0, 97),
              "Decompressed copy: temporary data would exceed the disk limit of 1024 bytes "
              "(OMBRASK_DISK_LIMIT)\n");
    EXPECT_EQ(limit_disk_used(), 1024u);
}

TEST(LimitDisk, RefusedChargeIsNotCounted) {
    EnvVar disk("OMBRASK_DISK_LIMIT", "100");
    EXPECT_EQ(limit_charge_disk(60, "Copy"), 0);
    Console console;
    // 60 + 41 = 101 is one over. The charge of 40 below fits only if these 41 bytes were not
    // added.
    EXPECT_EQ(limit_charge_disk(41, "Copy"), -1);
    // Called for its side effect of ending the capture; the text is dropped.
    console.text();
    EXPECT_EQ(limit_charge_disk(40, "Copy"), 0);
    EXPECT_EQ(limit_disk_used(), 100u);
}

TEST(LimitDisk, ValueThatIsNotANumberRefusesAnyTemporaryData) {
    EnvVar disk("OMBRASK_DISK_LIMIT", "8 GiB");
    Console console;
    // Even zero bytes are refused here, though a zero charge passes when a valid limit is used up.
    EXPECT_EQ(limit_charge_disk(0, "Copy"), -1);
    EXPECT_EQ(console.text(), "OMBRASK_DISK_LIMIT=\"8 GiB\" is not a limit: give a number, "
                              "optionally followed by K, M, G or T\n");
}
