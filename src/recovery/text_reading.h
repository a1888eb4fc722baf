// How the repair reads the file's text: in pieces from offsets, as lines,
// or as the alphabet's characters of a stretch of it, each with a buffer of
// its own, so that no reader holds more than a few of its pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "recovery/repair.h"

namespace asciiconv::recovery {

// The text and whether any read of it failed: once one has, every reader
// stops as at the text's end, and the repair tells the failure.
struct Reading {
    RepairText& text;
    bool failed = false;

    // Up to n bytes from `offset`, as many as the text holds there.
    std::size_t read(std::uint64_t offset, unsigned char* into, std::size_t n);
};

// The text line by line from an offset. A line ends at CR or LF, and every
// line end after it (blank lines too) goes with it. A line longer than the
// buffer comes in pieces.
class Lines {
public:
    Lines(Reading& reading, std::uint64_t from);

    // The next line or piece of one: false at the text's end.
    bool next();
    std::string_view line() const { return line_; }
    std::uint64_t start() const { return start_; }  // of line()
    bool begins_a_line() const { return begins_line_; }
    std::uint64_t end() const { return start_ + line_.size(); }

private:
    bool fill_from(std::uint64_t offset);

    Reading& reading_;
    std::vector<unsigned char> buffer_;
    std::uint64_t buffer_start_ = 0;
    std::size_t held_ = 0;
    std::uint64_t next_ = 0;       // where the next line or piece begins, line ends before it allowed
    bool piece_cut_ = false;       // the last piece ended at the buffer's edge, inside its line
    std::string_view line_;
    std::uint64_t start_ = 0;
    bool begins_line_ = false;
};

// The alphabet's characters of a stretch of the text, numbered from 0,
// held from the earliest still wanted on; what lies outside the alphabet
// (line ends, blanks, a channel's marks) is left out.
class CharCursor {
public:
    CharCursor(Reading& reading, std::uint64_t from, std::uint64_t to, std::size_t chunk);

    // Whether the characters up to `end` (without it) are there, read on as needed.
    bool holds(std::uint64_t end);
    // The number of the first character still held: those before it were released.
    std::uint64_t first_held() const { return first_; }
    const unsigned char* at(std::uint64_t index) const { return buffer_.get() + begin_ + (index - first_); }
    // Characters before `index` are wanted no more.
    void release_before(std::uint64_t index);
    // Reads to the stretch's end, holding its last n characters at most.
    void read_to_end(std::size_t n);
    // With the end read: how many characters the stretch holds.
    std::uint64_t total() const { return first_ + (end_ - begin_); }
    bool at_end() const { return next_ >= to_; }

private:
    bool read_more();

    Reading& reading_;
    std::uint64_t next_;  // of the text not yet read
    std::uint64_t to_;
    std::size_t chunk_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // of the characters held in the buffer
    std::size_t end_ = 0;
    std::uint64_t first_ = 0;  // the number of the first held
};

// Where the first `count` alphabet characters of [from, to) end (`to` when
// it holds fewer), and where its last `count` begin (`from` when fewer):
// how many it holds in `held` up to that place.
std::uint64_t offset_after_chars(Reading& reading, std::uint64_t from, std::uint64_t to, std::uint64_t count,
                                 std::uint64_t& held);
std::uint64_t offset_of_last_chars(Reading& reading, std::uint64_t from, std::uint64_t to, std::uint64_t count,
                                   std::uint64_t& held);

}  // namespace asciiconv::recovery
