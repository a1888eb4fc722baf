/*
 * Turns a byte count, an expected size and the elapsed seconds into the words of the status line.
 * status_text works out the average rate since the start and leaves sizes, rates and times to the
 * formatters above it; nothing is kept between calls.
 */
#include "terminal/status_text.h"

#include <cstdio>

namespace asciiconv::terminal {

namespace {

const char* const SIZE_UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
const char* const RATE_UNITS[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
constexpr const char* GAP = "   ";

std::string formatted(const char* format, double value, const char* unit)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value, unit);
    return text;
}

}  // namespace

std::string human_size(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    // The first division is already done, so the unit starts at KiB: 1048576 bytes give 1024.0
    // here, and one turn of the loop makes that "1.0 MiB".
    std::size_t unit = 1;
    // 1023.95 would be shown as "1024.0"
    while (value >= 1023.95 && unit + 1 < std::size(SIZE_UNITS)) {
        value /= 1024;
        ++unit;
    }
    return formatted("%.1f %s", value, SIZE_UNITS[unit]);
}

std::string human_rate(double bytes_per_second)
{
    // A negative rate or a NaN fails the comparison and becomes 0.
    double value = bytes_per_second > 0 ? bytes_per_second : 0;
    std::size_t unit = 0;
    // From 999.5 on, "%.0f" would print 1000: 999600 B/s becomes 999.6 kB/s, then "1.0 MB/s".
    while (value >= 999.5 && unit + 1 < std::size(RATE_UNITS)) {
        value /= 1000;
        ++unit;
    }
    // Two figures at least: "8.5 MB/s", "85 MB/s", "850 MB/s"
    return formatted(value < 9.95 && unit > 0 ? "%.1f %s" : "%.0f %s", value, RATE_UNITS[unit]);
}

std::string clock_time(std::uint64_t seconds)
{
    char text[32];
    // 3723 seconds split into 1, 2 and 3, shown as "1:02:03".
    std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
    if (hours > 0)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                      static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(rest));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(minutes),
                      static_cast<unsigned long long>(rest));
    return text;
}

std::string status_text(std::uint64_t bytes_read, std::int64_t size_to_read, double seconds)
{
    double rate = seconds > 0 ? static_cast<double>(bytes_read) / seconds : 0;
    // A file that grew while it was read is shown as one of unknown size.
    if (size_to_read <= 0 || bytes_read > static_cast<std::uint64_t>(size_to_read))
        return "  " + human_size(bytes_read) + GAP + human_rate(rate);

    std::uint64_t size = static_cast<std::uint64_t>(size_to_read);
    char percent[8];
    // Cut, not rounded: 999 of 1000 bytes show as 99%. The check above keeps the figure at 100 or
    // less, so it fits the buffer.
    std::snprintf(percent, sizeof percent, "%4u%%", static_cast<unsigned>(bytes_read * 100.0 / size));
    std::string text = percent + std::string(GAP) + human_size(bytes_read) + " of " + human_size(size) + GAP +
                       human_rate(rate);
    // Without a rate there is nothing to divide by. Adding 0.5 rounds to the nearest second: 2100
    // bytes left at 85 a second take 24.7, shown as "0:25".
    if (rate > 0 && bytes_read < size)
        text += GAP + clock_time(static_cast<std::uint64_t>(static_cast<double>(size - bytes_read) / rate + 0.5)) +
                " left";
    return text;
}

}  // namespace asciiconv::terminal
