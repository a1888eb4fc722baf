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

// Bytes to the section's characters, whole groups at a time: the bytes of
// a group that a piece's end cuts wait for the next piece.
class SectionChars {
public:
    explicit SectionChars(LaidOutLines& lines) : lines_(lines) {}

    void put(const unsigned char* bytes, std::size_t n)
    {
        while (held_ > 0 && held_ < GROUP_BYTES && n > 0) {
            group_[held_++] = *bytes++;
            --n;
        }
        if (held_ == GROUP_BYTES)
            put_groups(group_, GROUP_BYTES);
        const std::size_t whole = n / GROUP_BYTES * GROUP_BYTES;
        put_groups(bytes, whole);
        for (std::size_t i = whole; i < n; ++i)
            group_[held_++] = bytes[i];
    }

    // Ends the bytes put so far with a whole group, padded with zero bytes.
    void pad()
    {
        if (held_ == 0)
            return;
        while (held_ < GROUP_BYTES)
            group_[held_++] = 0;
        put_groups(group_, GROUP_BYTES);
    }

private:
    void put_groups(const unsigned char* bytes, std::size_t n)
    {
        chars_.clear();
        append_groups(bytes, n, chars_);
        lines_.put(chars_.data(), chars_.size());
        held_ = 0;
    }

    LaidOutLines& lines_;
    std::vector<unsigned char> chars_;
    unsigned char group_[GROUP_BYTES] = {};
    int held_ = 0;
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

// A check as the table holds it: four bytes, most significant first.
void append_check_bytes(const std::vector<std::uint32_t>& checks, std::vector<unsigned char>& bytes)
{
    for (std::uint32_t check : checks) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<unsigned char>(check >> shift));
    }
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

// The oldest window goes to the spill, in the order of the windows: its
// recovery blocks, then its checks as the table has them.
void RecoveryWriter::finish_oldest()
{
    UnderWay& oldest = under_way_.front();
    wait_for(oldest);
    WindowWork& work = *oldest.work;
    const SpilledWindow spilled{spilled_, work.recovery.size(), CHECK_BYTES * work.data_checks.size(),
                                CHECK_BYTES * work.recovery_checks.size()};
    check_bytes_.clear();
    append_check_bytes(work.data_checks, check_bytes_);
    append_check_bytes(work.recovery_checks, check_bytes_);
    spill(work.recovery.data(), work.recovery.size());
    spill(check_bytes_.data(), check_bytes_.size());
    spilled_windows_.push_back(spilled);
    spare_.push_back(std::move(oldest.work));
    under_way_.pop_front();
}

void RecoveryWriter::spill(const unsigned char* bytes, std::size_t n)
{
    if (!spill_failed_ && !spill_.append(bytes, n))
        spill_failed_ = true;
    spilled_ += n;
}

// Bytes put aside, from `offset` on, to the section's characters.
bool RecoveryWriter::put_spilled(std::uint64_t offset, std::uint64_t n, SectionChars& chars)
{
    while (n > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece_.size(), n));
        for (std::size_t held = 0; held < want;) {
            long got = spill_.read_at(offset + held, piece_.data() + held, want - held);
            if (got <= 0)
                return false;
            held += static_cast<std::size_t>(got);
        }
        chars.put(piece_.data(), want);
        offset += want;
        n -= want;
    }
    return true;
}

// Every data block's check, then every recovery block's, in the windows'
// order, as whole groups.
bool RecoveryWriter::put_table(SectionChars& chars)
{
    for (const SpilledWindow& window : spilled_windows_) {
        if (!put_spilled(window.at + window.recovery_bytes, window.data_check_bytes, chars))
            return false;
    }
    for (const SpilledWindow& window : spilled_windows_) {
        if (!put_spilled(window.at + window.recovery_bytes + window.data_check_bytes, window.recovery_check_bytes,
                         chars))
            return false;
    }
    chars.pad();
    return true;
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
    LaidOutLines lines(output, line_end, columns);
    SectionChars chars(lines);
    piece_.resize(COPY_PIECE);
    if (!put_table(chars))
        return false;
    for (const SpilledWindow& window : spilled_windows_) {
        if (!put_spilled(window.at, window.recovery_bytes, chars))
            return false;
    }
    return put_table(chars) && lines.finish();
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
