#include "recovery/recovery_writer.h"

#include <algorithm>
#include <map>

#include "codec/reed_solomon.h"
#include "recovery/block_check.h"
#include "recovery/groups.h"
#include "recovery/section_line.h"

namespace asciiconv::recovery {

namespace {

// Recovery data read back from the spill a piece at a time, whole groups.
constexpr std::size_t COPY_PIECE = 16 * 1024 * GROUP_BYTES;

std::vector<unsigned char> table_bytes(const std::vector<std::uint32_t>& data, const std::vector<std::uint32_t>& recovery)
{
    std::vector<unsigned char> bytes;
    for (const auto* checks : {&data, &recovery}) {
        for (std::uint32_t check : *checks) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<unsigned char>(check >> shift));
        }
    }
    bytes.resize((bytes.size() + GROUP_BYTES - 1) / GROUP_BYTES * GROUP_BYTES, 0);
    return bytes;
}

}  // namespace

RecoveryWriter::RecoveryWriter(int percent, Spill& spill) : percent_(percent), spill_(spill)
{
    window_.reserve(WINDOW_BYTES);
}

void RecoveryWriter::add(const unsigned char* bytes, std::size_t n)
{
    while (n > 0) {
        // A full window is closed only once more bytes come: the file's last
        // window closes at the end, knowing that it holds the last block.
        if (window_.size() == WINDOW_BYTES)
            close_window(false);
        std::size_t taken = std::min<std::size_t>(n, WINDOW_BYTES - window_.size());
        window_.insert(window_.end(), bytes, bytes + taken);
        bytes += taken;
        n -= taken;
        size_ += taken;
    }
}

void RecoveryWriter::close_window(bool last)
{
    const WindowGeometry geometry = window_geometry(size_ - window_.size(), window_.size(), percent_);
    const std::size_t block = geometry.block;
    // Every block at full size, the last one padded with zero bytes.
    window_.resize(static_cast<std::size_t>(geometry.blocks) * block, 0);

    std::vector<unsigned char> chars;
    for (int j = 0; j < geometry.blocks; ++j) {
        chars.clear();
        std::size_t held = std::min<std::size_t>(block, geometry.length - j * block);
        if (last && j == geometry.blocks - 1)
            append_final_groups(window_.data() + j * block, held, chars);
        else
            append_groups(window_.data() + j * block, held, chars);
        data_checks_.push_back(block_check(chars.data(), chars.size()));
    }

    std::vector<std::vector<unsigned char>> shards(geometry.stripes);
    std::map<std::pair<int, int>, reed_solomon::Product> encoders;
    const reed_solomon::Engine engine = reed_solomon::fastest_engine();
    for (int stripe = 0; stripe < geometry.stripes; ++stripe) {
        int k = geometry.data_of(stripe);
        int r = geometry.recovery_of(stripe);
        auto found = encoders.find({k, r});
        if (found == encoders.end())
            found = encoders.emplace(std::pair{k, r}, reed_solomon::recovery_encoder(engine, k, r)).first;
        std::vector<const unsigned char*> in;
        for (int i = 0; i < k; ++i)
            in.push_back(window_.data() + static_cast<std::size_t>(stripe + i * geometry.stripes) * block);
        shards[stripe].resize(static_cast<std::size_t>(r) * block);
        std::vector<unsigned char*> out;
        for (int p = 0; p < r; ++p)
            out.push_back(shards[stripe].data() + p * block);
        found->second.apply(in.data(), out.data(), block);
    }

    for (int i = 0; i < geometry.recovery_blocks(); ++i) {
        int stripe = 0, number = 0;
        geometry.recovery_place(i, stripe, number);
        const unsigned char* shard = shards[stripe].data() + number * block;
        chars.clear();
        append_groups(shard, block, chars);
        recovery_checks_.push_back(block_check(chars.data(), chars.size()));
        if (!spill_failed_ && !spill_.append(shard, block))
            spill_failed_ = true;
        spilled_ += block;
    }
    window_.clear();
}

bool RecoveryWriter::write_section(ByteSink& output, LineEnd line_end, int columns)
{
    if (size_ == 0)
        return true;  // nothing to rebuild: the body of an empty file is its padding alone
    close_window(true);
    if (spill_failed_)
        return false;
    for (char c : section_line(percent_, line_end))
        output.put(static_cast<unsigned char>(c));
    const std::vector<unsigned char> table = table_bytes(data_checks_, recovery_checks_);
    std::vector<unsigned char> chars;
    append_groups(table.data(), table.size(), chars);

    LaidOutLines lines(output, line_end, columns);
    lines.put(chars.data(), chars.size());
    std::vector<unsigned char> piece(COPY_PIECE);
    std::vector<unsigned char> piece_chars;
    for (std::uint64_t offset = 0; offset < spilled_;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(COPY_PIECE, spilled_ - offset));
        for (std::size_t held = 0; held < want;) {
            long got = spill_.read_at(offset + held, piece.data() + held, want - held);
            if (got <= 0)
                return false;
            held += static_cast<std::size_t>(got);
        }
        piece_chars.clear();
        append_groups(piece.data(), want, piece_chars);
        lines.put(piece_chars.data(), piece_chars.size());
        offset += want;
    }
    lines.put(chars.data(), chars.size());
    return lines.finish();
}

ByteSource::Refill RecoveryTap::fill_window()
{
    if (input_.available() == 0 && !input_.refill())
        return input_.failed() ? Refill::FAILED : Refill::END;
    set_window(input_.data(), input_.available());
    writer_.add(input_.data(), input_.available());
    input_.consume(input_.available());
    return Refill::DATA;
}

}  // namespace asciiconv::recovery
