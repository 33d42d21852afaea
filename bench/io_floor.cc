// The system calls of a verov run without its conversion: reads standard
// input (a regular file) 4096 bytes at a time, as verov does, and after
// each read writes the next piece of an output of OUTPUT_BYTES bytes (what
// verov makes of that input) in one write, the piece in proportion to the
// input read so far.  What it writes is filler from a static buffer: a
// pipe's cost does not depend on the bytes.  Its throughput is what verov
// would reach if converting cost nothing: the ceiling of a pair under
// verov's pattern of I/O.
//
//   build/bench/io_floor OUTPUT_BYTES < input | cat > /dev/null
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool write_all(const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(1, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Writes N bytes of FILLER (SIZE bytes long), in one write when N fits.
bool write_filler(const char *filler, size_t size, unsigned long long n) {
    while (n > 0) {
        const size_t piece = n < size ? size_t(n) : size;
        if (!write_all(filler, piece)) return false;
        n -= piece;
    }
    return true;
}

int fail(const char *what) {
    std::fprintf(stderr, "io_floor: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    char *end = nullptr;
    const unsigned long long out_size = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "usage: io_floor OUTPUT_BYTES < input\n");
        return 2;
    }
    struct stat st;
    if (fstat(0, &st) != 0) return fail("standard input");
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        std::fprintf(stderr, "io_floor: standard input must be a non-empty regular file\n");
        return 2;
    }
    const double ratio = double(out_size) / double(st.st_size);
    // Room for the largest piece: 4096 input bytes make at most 16 KiB here
    // (UTF-8 -> UTF-32 of ASCII).
    static char filler[1 << 16];
    std::memset(filler, 'x', sizeof filler);
    static char buf[4096];
    unsigned long long read_total = 0, written = 0;
    for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("read");
        }
        if (n == 0) break;
        read_total += size_t(n);
        unsigned long long upto = (unsigned long long)(double(read_total) * ratio);
        if (upto > out_size) upto = out_size;
        if (upto > written) {
            if (!write_filler(filler, sizeof filler, upto - written)) return fail("write");
            written = upto;
        }
    }
    if (written < out_size && !write_filler(filler, sizeof filler, out_size - written)) return fail("write");
    return 0;
}
