// The detection benchmark's measuring half (bench/detect_bench.py runs it):
// reads samples, detects each one's encoding with kestrel_detect and with
// the detector alone (its name mapped to ours), and tells whether each
// choice decodes the sample as its true encoding does.
//
// Input on standard input, one record per sample:
//   TRUE-ENCODING NUL LENGTH(4 bytes, little-endian) BYTES
// Output, one line per record:
//   VALID OURS OURS-OK DETECTOR DETECTOR-OK
// VALID is 0 when the library cannot decode the sample from its true
// encoding (the sample then proves nothing); DETECTOR is the detector's own
// name ("-" for none); the OKs are 1 or 0.
#include <cerrno>
#include <cstdio>
#include <string>

#include "detect/detector.h"
#include "detect/names.h"
#include "kestrel.h"

namespace {

// The sample decoded from `from` as UTF-32, or false when it cannot be.
bool decode(const char *from, const std::string &in, std::u32string &out) {
    out.clear();
    verov_t cd = verov_open("UCS-4-INTERNAL", from);
    if (cd == (verov_t)(-1)) return false;
    const char *p = in.data();
    size_t left = in.size();
    bool ok = true;
    for (;;) {
        char32_t units[1024];
        char *o = reinterpret_cast<char *>(units);
        size_t room = sizeof units;
        size_t r = left > 0 ? verov(cd, &p, &left, &o, &room) : verov(cd, nullptr, nullptr, &o, &room);
        out.append(units, reinterpret_cast<char32_t *>(o) - units);
        if (r != (size_t)(-1) && left == 0) {
            if (p == nullptr) break;
            p = nullptr;  // then flush
            continue;
        }
        if (r == (size_t)(-1) && errno == E2BIG) continue;
        ok = false;
        break;
    }
    verov_close(cd);
    return ok;
}

bool read_record(std::string &name, std::string &bytes) {
    name.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\0') name += char(c);
    if (c == EOF) return false;
    unsigned char len[4];
    if (std::fread(len, 1, 4, stdin) != 4) return false;
    size_t n = len[0] | len[1] << 8 | len[2] << 16 | size_t(len[3]) << 24;
    bytes.resize(n);
    return std::fread(bytes.data(), 1, n, stdin) == n;
}

}  // namespace

int main() {
    using namespace kestrel::detect;
    Detector *d = detector_new();
    std::string name, bytes;
    std::u32string want, got;
    while (read_record(name, bytes)) {
        bool valid = decode(name.c_str(), bytes, want);
        size_t mark = 0;
        const char *ours = kestrel_detect(bytes.data(), bytes.size(), &mark);
        bool ours_ok = decode(ours, bytes.substr(mark), got) && got == want;
        const char *raw =
            d ? detector_guess(d, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()) : nullptr;
        const DetectorName *e = detector_name(raw);
        bool raw_ok = e != nullptr && decode(e->ours, bytes, got) && got == want;
        std::printf("%d %s %d %s %d\n", valid, ours, ours_ok, raw ? raw : "-", raw_ok);
    }
    detector_free(d);
    return 0;
}
