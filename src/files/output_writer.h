// The thread that writes a file's output while the next buffer is being
// converted, and the ring of buffers it is fed from.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace asciiconv::files {

// A few buffers would keep the writes going while the conversion fills the
// next one. More, each filled again only after all the others (the oldest
// written first), let a buffer's cache lines leave the writing core's caches
// before the converting core writes them again, instead of passing between
// the two cores at every refill.
constexpr std::size_t OUTPUT_RING_SIZE = 16;

// Writes the buffers handed over to one descriptor, in the order they came,
// on a thread of its own. After the first write that fails nothing more is
// written, so what reached the file is a prefix of what was handed over.
class OutputWriter {
public:
    // Starts the thread; null when the system can start no thread. The
    // ring's first buffer stays the sink's own, the one it filled so far;
    // the others, of buffer_size bytes each, are made here.
    static std::unique_ptr<OutputWriter> start(int fd, std::size_t buffer_size);
    ~OutputWriter();  // finishes, if finish() was not called
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Hands over n bytes at the start of buffer, which was the one to fill,
    // to be written at the descriptor's position or, when offset is not
    // AT_POSITION, at that offset of the file; gives the next buffer to fill,
    // waiting for one to be written out when all are taken.
    static constexpr std::int64_t AT_POSITION = -1;
    unsigned char* hand_over(unsigned char* buffer, std::size_t n, std::int64_t offset = AT_POSITION);

    // Waits until all handed over is written. False when a write failed.
    bool wait_for_writes();

    // Writes out what is left and stops the thread. False when a write failed.
    bool finish();

    // The errno of the write that failed; 0 while none has.
    int error_number();

private:
    OutputWriter(int fd, std::size_t buffer_size);

    struct Pending {
        unsigned char* bytes;
        std::size_t length;
        std::int64_t offset;
    };

    void write_pending();  // the thread
    void put_free(unsigned char* buffer);  // with the lock held
    int write_one(const Pending& pending);

    int fd_;
    std::array<std::unique_ptr<unsigned char[]>, OUTPUT_RING_SIZE - 1> own_buffers_;

    std::mutex lock_;
    std::condition_variable work_came_;  // the thread waits for this
    std::condition_variable work_done_;  // a buffer is free, or all is written
    std::array<unsigned char*, OUTPUT_RING_SIZE> free_{};  // a queue too, the one written longest ago first
    std::size_t first_free_ = 0;
    std::size_t free_count_ = 0;
    std::array<Pending, OUTPUT_RING_SIZE> pending_{};  // a queue, oldest at first_pending_
    std::size_t first_pending_ = 0;
    std::size_t pending_count_ = 0;
    bool writing_ = false;    // the thread holds a buffer it took from the queue
    bool finishing_ = false;  // no more will come: the thread ends once the queue is empty
    int error_number_ = 0;

    std::thread thread_;
};

}  // namespace asciiconv::files
