// Writes BYTES bytes to standard output from one buffer, in writes of the
// program's own size: the cost of the output alone, with nothing read and
// nothing converted, as the floor under a whole conversion.
//
//   write_floor BYTES
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_floor BYTES\n");
        return 2;
    }
    unsigned long long left = std::strtoull(argv[1], nullptr, 10);
    std::vector<char> buffer(256 * 1024, '0');
    while (left > 0) {
        std::size_t n = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        ssize_t written = write(STDOUT_FILENO, buffer.data(), n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            std::perror("write_floor");
            return 1;
        }
        left -= static_cast<unsigned long long>(written);
    }
    return 0;
}
