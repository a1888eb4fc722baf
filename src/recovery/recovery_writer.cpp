#include "recovery/recovery_writer.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "codec/reed_solomon.h"
#include "recovery/block_check.h"
#include "recovery/groups.h"
#include "recovery/section_line.h"
#include "way_out/way_out.h"

namespace asciiconv::recovery {

// What one window adds to the recovery data.
struct WindowWork {
    WindowGeometry geometry;
    bool last = false;                       // it holds the file's last block
    std::vector<unsigned char> bytes;        // the window's; every block at full size once computed
    std::vector<std::uint32_t> data_checks;  // of its blocks
    std::vector<unsigned char> recovery;     // its recovery blocks, in the order the section has them
    std::vector<std::uint32_t> recovery_checks;
};

namespace {

// Recovery data read back from the spill a piece at a time, whole groups.
constexpr std::size_t COPY_PIECE = 16 * 1024 * GROUP_BYTES;

// Windows under way at once: one for every two cores besides the
// encoder's (one on two cores), a few at most, and no more than these
// bytes of windows and their recovery blocks.
constexpr unsigned MOST_WINDOWS_UNDER_WAY = 3;
constexpr std::uint64_t BYTES_UNDER_WAY = 24u << 20;

std::size_t windows_under_way(int percent)
{
    const std::uint64_t window = WINDOW_BYTES + WINDOW_BYTES * static_cast<std::uint64_t>(percent) / 100;
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned helpers = cores >= 2 ? std::max(1u, (cores - 1) / 2) : 0;
    const std::uint64_t fitting = std::max<std::uint64_t>(1, BYTES_UNDER_WAY / window);
    return std::min<std::uint64_t>({MOST_WINDOWS_UNDER_WAY, helpers, fitting});
}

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

void check_data_blocks(WindowWork& work)
{
    const WindowGeometry& geometry = work.geometry;
    const std::size_t block = geometry.block;
    for (int j = 0; j < geometry.blocks; ++j) {
        const unsigned char* bytes = work.bytes.data() + j * block;
        std::size_t held = std::min<std::size_t>(block, geometry.length - j * block);
        work.data_checks.push_back(work.last && j == geometry.blocks - 1 ? final_groups_check(bytes, held)
                                                                          : groups_check(bytes, held));
    }
}

// Each stripe's recovery blocks straight into their places in the section.
void compute_recovery_blocks(WindowWork& work)
{
    const WindowGeometry& geometry = work.geometry;
    const std::size_t block = geometry.block;
    std::vector<std::vector<unsigned char*>> places(geometry.stripes);
    work.recovery.resize(static_cast<std::size_t>(geometry.recovery_blocks()) * block);
    for (int i = 0; i < geometry.recovery_blocks(); ++i) {
        int stripe = 0, number = 0;
        geometry.recovery_place(i, stripe, number);
        places[stripe].resize(std::max<std::size_t>(places[stripe].size(), number + 1));
        places[stripe][number] = work.recovery.data() + i * block;
    }
    std::map<std::pair<int, int>, reed_solomon::Product> encoders;
    const reed_solomon::Engine engine = reed_solomon::fastest_engine();
    std::vector<const unsigned char*> in;
    for (int stripe = 0; stripe < geometry.stripes; ++stripe) {
        int k = geometry.data_of(stripe);
        int r = geometry.recovery_of(stripe);
        auto found = encoders.find({k, r});
        if (found == encoders.end())
            found = encoders.emplace(std::pair{k, r}, reed_solomon::recovery_encoder(engine, k, r)).first;
        in.clear();
        for (int i = 0; i < k; ++i)
            in.push_back(work.bytes.data() + static_cast<std::size_t>(stripe + i * geometry.stripes) * block);
        found->second.apply(in.data(), places[stripe].data(), block);
    }
    for (int i = 0; i < geometry.recovery_blocks(); ++i)
        work.recovery_checks.push_back(groups_check(work.recovery.data() + i * block, block));
}

// Started while the way out is held, the thread keeps the ending signals
// off itself. The try is where the standard library can only say by an
// exception that no thread is to be had: the caller then does the work on
// the spot.
template <typename Work>
std::thread started(Work work)
{
    way_out::Held held;
    try {
        return std::thread(work);
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace

RecoveryWriter::RecoveryWriter(int percent, Spill& spill)
    : percent_(percent), spill_(spill), most_under_way_(windows_under_way(percent)),
      full_window_bytes_(window_geometry(0, WINDOW_BYTES, percent).padded_bytes())
{
    window_ = fresh_window();
}

RecoveryWriter::~RecoveryWriter()
{
    for (UnderWay& window : under_way_)
        wait_for(window);
}

std::unique_ptr<WindowWork> RecoveryWriter::fresh_window()
{
    if (spare_.empty()) {
        auto work = std::make_unique<WindowWork>();
        work->bytes.reserve(full_window_bytes_);
        return work;
    }
    std::unique_ptr<WindowWork> work = std::move(spare_.back());
    spare_.pop_back();
    work->bytes.clear();
    work->data_checks.clear();
    work->recovery.clear();
    work->recovery_checks.clear();
    return work;
}

void RecoveryWriter::add(const unsigned char* bytes, std::size_t n)
{
    while (n > 0) {
        // A full window is closed only once more bytes come: the file's last
        // window closes at the end, knowing that it holds the last block.
        if (window_->bytes.size() == WINDOW_BYTES)
            close_window(false);
        std::vector<unsigned char>& window = window_->bytes;
        std::size_t taken = std::min<std::size_t>(n, WINDOW_BYTES - window.size());
        window.insert(window.end(), bytes, bytes + taken);
        bytes += taken;
        n -= taken;
        size_ += taken;
    }
}

void RecoveryWriter::close_window(bool last)
{
    WindowWork& work = *window_;
    work.geometry = window_geometry(size_ - work.bytes.size(), work.bytes.size(), percent_);
    work.last = last;
    // Every block at full size, the last one padded with zero bytes.
    work.bytes.resize(work.geometry.padded_bytes(), 0);
    if (under_way_.size() == most_under_way_ && !under_way_.empty())
        finish_oldest();
    UnderWay window{std::move(window_), {}, {}};
    if (most_under_way_ > 0) {
        window.data_checks = started([&work] { check_data_blocks(work); });
        window.recovery_blocks = started([&work] { compute_recovery_blocks(work); });
    }
    if (!window.data_checks.joinable())
        check_data_blocks(work);
    if (!window.recovery_blocks.joinable())
        compute_recovery_blocks(work);
    under_way_.push_back(std::move(window));
    window_ = fresh_window();
}

void RecoveryWriter::wait_for(UnderWay& window)
{
    for (std::thread* thread : {&window.data_checks, &window.recovery_blocks}) {
        if (thread->joinable())
            thread->join();
    }
}

// The oldest window's recovery blocks go to the spill, its checks to the
// table, in the order of the windows.
void RecoveryWriter::finish_oldest()
{
    UnderWay& oldest = under_way_.front();
    wait_for(oldest);
    WindowWork& work = *oldest.work;
    data_checks_.insert(data_checks_.end(), work.data_checks.begin(), work.data_checks.end());
    recovery_checks_.insert(recovery_checks_.end(), work.recovery_checks.begin(), work.recovery_checks.end());
    if (!spill_failed_ && !spill_.append(work.recovery.data(), work.recovery.size()))
        spill_failed_ = true;
    spilled_ += work.recovery.size();
    spare_.push_back(std::move(oldest.work));
    under_way_.pop_front();
}

bool RecoveryWriter::write_section(ByteSink& output, LineEnd line_end, int columns)
{
    if (size_ == 0)
        return true;  // nothing to rebuild: the body of an empty file is its padding alone
    close_window(true);
    while (!under_way_.empty())
        finish_oldest();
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
