// The text of the progress status line and when it is due, shared by every
// face of the platform: none of it touches the system.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace asciiconv::terminal {

// No line during the first second of a conversion, then at most four a second.
constexpr std::chrono::milliseconds FIRST_STATUS_AFTER{1000};
constexpr std::chrono::milliseconds STATUS_INTERVAL{250};

// bytes_read of size_to_read (negative: unknown) after so many seconds:
//   "  37%   1.2 GiB of 3.3 GiB   85 MB/s   0:25 left"
//   "  1.2 GiB   85 MB/s"                        (size unknown)
// Sizes in binary units, the rate in decimal ones, as dd and pv show them.
std::string status_text(std::uint64_t bytes_read, std::int64_t size_to_read, double seconds);

// "512 B", "1.2 GiB"
std::string human_size(std::uint64_t bytes);
// "850 kB/s", "2.1 GB/s"
std::string human_rate(double bytes_per_second);
// "0:25", "1:02:03"
std::string clock_time(std::uint64_t seconds);

}  // namespace asciiconv::terminal
