/*
 * Replays bytes on a grid of cells and reads the grid back as lines of text. feed sends a byte
 * either to control_or_text, which moves the cursor or fills a cell, or to escape_sequence, which
 * takes in a whole sequence. They share the cursor and the flag for a wrap that is still due. Rows
 * come into being when touched and nothing scrolls, so row_ may lie past the end of rows_.
 */
#include "support/screen_model.h"

#include <algorithm>

namespace asciiconv::testing {

namespace {

class Screen {
public:
    explicit Screen(std::size_t width) : width_(width) {}

    void feed(std::string_view bytes)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            unsigned char byte = static_cast<unsigned char>(bytes[i]);
            // The index returned is that of the sequence's last byte; the loop's own step then
            // moves past it.
            if (byte == 0x1b)
                i = escape_sequence(bytes, i);
            else
                control_or_text(byte);
        }
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> shown;
        for (const auto& row : rows_) {
            std::string line;
            for (const auto& cell : row)
                line += cell.empty() ? " " : cell;
            // In a blank line nothing is found, and npos + 1 wraps round to 0, so the whole line
            // is erased.
            line.erase(line.find_last_not_of(' ') + 1);
            shown.push_back(line);
        }
        while (!shown.empty() && shown.back().empty())
            shown.pop_back();
        return shown;
    }

private:
    using Row = std::vector<std::string>;  // one cell per column, empty for blank

    Row& current_row()
    {
        if (rows_.size() <= row_)
            rows_.resize(row_ + 1, Row(width_));
        return rows_[row_];
    }

    void control_or_text(unsigned char byte)
    {
        switch (byte) {
        case '\r':
            column_ = 0;
            wrap_pending_ = false;
            return;
        case '\n':
            ++row_;
            wrap_pending_ = false;
            return;
        case '\b':
            if (column_ > 0)
                --column_;
            wrap_pending_ = false;
            return;
        case '\t':
            // From column 3 to 8, from 8 to 16; at width 80, column 75 would give 80 and is held
            // at 79.
            column_ = std::min(width_ - 1, (column_ / 8 + 1) * 8);
            return;
        }
        if (byte < 0x20 || byte == 0x7f)
            return;
        // The cursor normally stands one past the last character, but with a wrap pending it still
        // stands on it. At column 0 with none pending there is no character to join, and the byte
        // is placed as text.
        if ((byte & 0xC0) == 0x80 && column_ + (wrap_pending_ ? 1 : 0) > 0) {
            // A continuation byte belongs to the character before it.
            current_row()[wrap_pending_ ? column_ : column_ - 1] += static_cast<char>(byte);
            return;
        }
        if (wrap_pending_) {
            column_ = 0;
            ++row_;
            wrap_pending_ = false;
        }
        current_row()[column_] = std::string(1, static_cast<char>(byte));
        // A character in the last column leaves the cursor there, and only the next text byte
        // starts a new row. So a full line followed by CR and LF shows no empty line after it.
        if (column_ + 1 < width_)
            ++column_;
        else
            wrap_pending_ = true;
    }

    // ESC [ parameters final, or ESC and one byte. Returns the index of its last byte.
    std::size_t escape_sequence(std::string_view bytes, std::size_t at)
    {
        if (at + 1 >= bytes.size())
            return at;
        if (bytes[at + 1] != '[')
            return at + 1;
        std::size_t end = at + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e))
            ++end;
        // A sequence cut off by the end of the bytes is swallowed whole and has no effect.
        if (end == bytes.size())
            return end - 1;
        control_sequence(bytes.substr(at + 2, end - at - 2), bytes[end]);
        return end;
    }

    void control_sequence(std::string_view parameters, char final_byte)
    {
        // Any sequence cancels the pending wrap, so text after it overwrites the last column.
        wrap_pending_ = false;
        if (final_byte == 'K' && (parameters.empty() || parameters == "0")) {
            Row& row = current_row();
            for (std::size_t c = column_; c < width_; ++c)
                row[c].clear();
        } else if (final_byte == 'J') {
            bool whole = parameters == "2" || parameters == "3";
            if (whole)
                rows_.clear();
            else {
                Row& row = current_row();
                for (std::size_t c = column_; c < width_; ++c)
                    row[c].clear();
                // current_row has made sure that row_ + 1 rows exist, so this can only drop the
                // rows below.
                rows_.resize(row_ + 1);
            }
        } else if (final_byte == 'H' && parameters.empty()) {
            row_ = 0;
            column_ = 0;
        }
    }

    std::size_t width_;
    std::vector<Row> rows_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    bool wrap_pending_ = false;
};

}  // namespace

std::vector<std::string> rendered_screen(std::string_view written, std::size_t width)
{
    Screen screen(width);
    screen.feed(written);
    return screen.lines();
}

}  // namespace asciiconv::testing
