// Resource limits. The variables are read once per run; a value that is not a number makes the
// limit zero, so that a mistyped limit never silently becomes a larger one.
#include "app/limits.h"

#include "app/app.h"

#include <cinttypes>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/statvfs.h>

namespace {

constexpr char AREA_VAR[] = "OMBRASK_AREA_LIMIT";
constexpr char DISK_VAR[] = "OMBRASK_DISK_LIMIT";
constexpr std::uint64_t AREA_DEFAULT = std::uint64_t{1} << 30;
constexpr std::uint64_t DISK_DEFAULT = std::uint64_t{8} << 30;

struct Limit {
    std::uint64_t value = 0;
    bool invalid = false; // the variable was set to something that is not a limit
    std::string text;     // the variable's text when invalid
};

// Both caches stay empty until a limit is first asked for. disk_used only grows, since deleting a
// temporary file gives nothing back; limit_reset alone sets it to zero.
std::optional<Limit> area_cache;
std::optional<Limit> disk_cache;
std::uint64_t disk_used = 0;

// Counts the blocks open to unprivileged users, in bytes. When the directory cannot be queried,
// the result equals the built-in default, so disk() falls back to that.
std::uint64_t free_temp_space() {
    const char* dir = app_temp_dir();
    struct statvfs st {};
    if (statvfs(dir, &st) != 0)
        return DISK_DEFAULT;
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

// An empty variable counts as unset and takes the fallback.
Limit read_limit(const char* var, std::uint64_t fallback) {
    Limit limit;
    const char* text = getenv(var);
    if (text == nullptr || *text == '\0') {
        limit.value = fallback;
    } else if (!limit_parse(text, &limit.value)) {
        limit.value = 0;
        limit.invalid = true;
        limit.text = text;
    }
    return limit;
}

const Limit& area() {
    if (!area_cache)
        area_cache = read_limit(AREA_VAR, AREA_DEFAULT);
    return *area_cache;
}

const Limit& disk() {
    if (!disk_cache) {
        // Free space is measured once, before the first charge is counted; later writes show up in
        // disk_used instead. Measuring again would count them twice.
        std::uint64_t space = free_temp_space();
        disk_cache = read_limit(DISK_VAR, space < DISK_DEFAULT ? space : DISK_DEFAULT);
    }
    return *disk_cache;
}

// A limit reached is an error: it is shown even under --quiet.
void report_invalid(const char* var, const Limit& limit) {
    debug |= DEBUG_CONSOLE;
    app_msgf(nullptr,
             "%s=\"%s\" is not a limit: give a number, optionally followed by K, M, G or T\n", var,
             limit.text.c_str());
}

} // namespace

bool limit_parse(const char* text, std::uint64_t* value) {
    // The first character must be a digit, which rejects signs, leading spaces and a bare suffix
    // such as "K".
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    std::uint64_t n = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; p++) {
        auto digit = static_cast<std::uint64_t>(*p - '0');
        // Tests before multiplying, because n * 10 + digit would wrap around silently.
        if (n > (UINT64_MAX - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    unsigned shift = 0;
    switch (*p) {
    case '\0':
        break;
    case 'k':
    case 'K':
        shift = 10;
        break;
    case 'm':
    case 'M':
        shift = 20;
        break;
    case 'g':
    case 'G':
        shift = 30;
        break;
    case 't':
    case 'T':
        shift = 40;
        break;
    default:
        return false;
    }
    // One suffix letter must end the text, so "10MB" is refused. Testing *p first keeps p[1] from
    // reading past the terminator.
    if (*p != '\0' && p[1] != '\0')
        return false;
    // For T the largest n is 16777215; 16777216 shifted by 40 would be 2^64 and wrap to 0.
    if (shift > 0 && n > (UINT64_MAX >> shift))
        return false;
    *value = n << shift;
    return true;
}

std::uint64_t limit_area() {
    return area().value;
}
std::uint64_t limit_disk() {
    return disk().value;
}
std::uint64_t limit_disk_used() {
    return disk_used;
}

// The next query reads the environment and the free space again. References obtained from area()
// or disk() must not be kept across this call.
void limit_reset() {
    area_cache.reset();
    disk_cache.reset();
    disk_used = 0;
}

int limit_check_area(std::uint64_t width, std::uint64_t height, const char* what) {
    const Limit& limit = area();
    if (limit.invalid) {
        report_invalid(AREA_VAR, limit);
        return -1;
    }
    // Dividing avoids overflow in width * height. With the default limit and width 40000 the
    // quotient is 26843, so height 26843 passes and 26844 fails.
    if (width == 0 || height <= limit.value / width)
        return 0;
    debug |= DEBUG_CONSOLE;
    app_msgf(nullptr,
             "%s of %" PRIu64 " x %" PRIu64 " pixels exceeds the area limit of %" PRIu64
             " pixels (%s)\n",
             what, width, height, limit.value, AREA_VAR);
    return -1;
}

int limit_charge_disk(std::uint64_t bytes, const char* what) {
    const Limit& limit = disk();
    if (limit.invalid) {
        report_invalid(DISK_VAR, limit);
        return -1;
    }
    // The first test keeps the subtraction from wrapping. With a limit of 100 and 70 used, 30 more
    // fit but 31 do not, and a refused charge leaves disk_used unchanged.
    if (bytes <= limit.value && disk_used <= limit.value - bytes) {
        disk_used += bytes;
        return 0;
    }
    debug |= DEBUG_CONSOLE;
    app_msgf(nullptr, "%s: temporary data would exceed the disk limit of %" PRIu64 " bytes (%s)\n",
             what, limit.value, DISK_VAR);
    return -1;
}
