// The output's writer thread: the same on every face of the platform, over
// the face's descriptor calls.
#include "files/output_writer.h"

#include "files/descriptors.h"
#include "files/file_streams.h"
#include "way_out/way_out.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace asciiconv::files {

namespace {

// What the way out of the program and the writer thread tell each other.
// Lock-free atomics only: they are touched from a signal handler.
std::atomic<bool> writes_stopped{false};
std::atomic<int> writes_under_way{0};

// How long the way out waits for a write that is under way: long enough for
// any write to a working disk, short enough that a hung one does not hold
// the program's end for long.
constexpr int STOP_WAIT_MILLISECONDS = 2000;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

}  // namespace

void stop_output_writes_for_exit()
{
    writes_stopped.store(true);
    for (int waited = 0; waited < STOP_WAIT_MILLISECONDS && writes_under_way.load() != 0; ++waited)
        pause_a_millisecond();
}

OutputWriter::OutputWriter(int fd, std::size_t buffer_size) : fd_(fd)
{
    for (auto& buffer : own_buffers_) {
        buffer.reset(new unsigned char[buffer_size]);
        put_free(buffer.get());
    }
}

// Started while the way out is held, the thread inherits a mask that holds
// every signal off it: the program's handlers run on its main thread, where
// the program holds them off around its critical steps. The try is the one
// place where the standard library can only say by an exception that it
// failed: no thread is to be had.
std::unique_ptr<OutputWriter> OutputWriter::start(int fd, std::size_t buffer_size)
{
    std::unique_ptr<OutputWriter> writer(new OutputWriter(fd, buffer_size));
    way_out::Held held;
    try {
        writer->thread_ = std::thread([raw = writer.get()] { raw->write_pending(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return writer;
}

OutputWriter::~OutputWriter() { finish(); }

unsigned char* OutputWriter::hand_over(unsigned char* buffer, std::size_t n, std::int64_t offset)
{
    std::unique_lock<std::mutex> held(lock_);
    pending_[(first_pending_ + pending_count_) % OUTPUT_RING_SIZE] = {buffer, n, offset};
    ++pending_count_;
    work_came_.notify_one();
    work_done_.wait(held, [this] { return free_count_ > 0; });
    unsigned char* next = free_[first_free_];
    first_free_ = (first_free_ + 1) % OUTPUT_RING_SIZE;
    --free_count_;
    return next;
}

void OutputWriter::put_free(unsigned char* buffer)
{
    free_[(first_free_ + free_count_) % OUTPUT_RING_SIZE] = buffer;
    ++free_count_;
}

bool OutputWriter::wait_for_writes()
{
    std::unique_lock<std::mutex> held(lock_);
    work_done_.wait(held, [this] { return pending_count_ == 0 && !writing_; });
    return error_number_ == 0;
}

bool OutputWriter::finish()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> held(lock_);
            finishing_ = true;
        }
        work_came_.notify_one();
        thread_.join();
    }
    return error_number() == 0;
}

int OutputWriter::error_number()
{
    std::lock_guard<std::mutex> held(lock_);
    return error_number_;
}

// Once a write has failed the rest is only taken off the queue, so that the
// sink never waits for a buffer in vain.
void OutputWriter::write_pending()
{
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        work_came_.wait(held, [this] { return pending_count_ > 0 || finishing_; });
        if (pending_count_ == 0)
            return;
        Pending pending = pending_[first_pending_];
        first_pending_ = (first_pending_ + 1) % OUTPUT_RING_SIZE;
        --pending_count_;
        writing_ = true;
        bool write = error_number_ == 0;
        held.unlock();
        int failure = write ? write_one(pending) : 0;
        if (failure != 0)
            pass_on_signal_of_failed_write(failure);
        held.lock();
        if (failure != 0)
            error_number_ = failure;
        writing_ = false;
        put_free(pending.bytes);
        work_done_.notify_all();
    }
}

// Counted as under way before the stop is looked at, and the way out sets
// the stop before it looks at the count: one of the two always sees the
// other, so no write starts after the way out has stopped waiting.
int OutputWriter::write_one(const Pending& pending)
{
    writes_under_way.fetch_add(1);
    int failure = writes_stopped.load()              ? ECANCELED
                  : pending.offset == AT_POSITION ? write_fully(fd_, pending.bytes, pending.length)
                                                  : write_fully_at(fd_, pending.bytes, pending.length,
                                                                   static_cast<std::uint64_t>(pending.offset));
    writes_under_way.fetch_sub(1);
    return failure;
}

}  // namespace asciiconv::files
