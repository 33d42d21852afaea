// Fuzz target for kestrel_convert, the one-call conversion.
//
// Input layout: bytes 0-1 and 2-3 (little-endian) choose the source and
// target encodings from the library's list, byte 4 the options (bit 0
// KESTREL_CONVERT_DISCARD, bit 1 fallbacks that write "?", bit 2
// KESTREL_CONVERT_NO_BOM); the rest is the text.
//
// The same conversion through verov (one call with ample room, then the
// flush) is the reference: kestrel_convert must give its output, fail
// where it fails, and name the failure's kind as decoding alone says
// (undecodable exactly when the source's decoder stops there).  An
// incomplete end is dropped under discard and replaced by the fallback.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "kestrel.h"

namespace {

void question_mark_uc(const char *, size_t, void (*write)(const unsigned *, size_t, void *), void *arg, void *) {
    unsigned q = '?';
    write(&q, 1, arg);
}
void question_mark_mb(unsigned, void (*write)(const char *, size_t, void *), void *arg, void *) { write("?", 1, arg); }

struct Reference {
    std::string out;    // up to the failure, and the flush unless the first call failed with EILSEQ
    int err = 0;        // of the first call: 0, EILSEQ or EINVAL (an incomplete end)
    size_t offset = 0;  // where the first call stopped
    int flush_err = 0;  // of the flush: 0, EINVAL (a decoder holds part of a character) or
                        // EILSEQ (one held back that the target lacks)
};

Reference with_verov(const std::string &to, const std::string &from, const std::string &in, int mode, bool &ok) {
    Reference ref;
    verov_t cd = verov_open(to.c_str(), from.c_str());
    ok = cd != verov_t(-1);
    if (!ok) return ref;
    int one = 1;
    if (mode & 1) kestrelctl(cd, KESTREL_SET_DISCARD, &one);
    if (mode & 4) kestrelctl(cd, KESTREL_SET_NO_BOM, &one);
    verov_fallbacks fb = {question_mark_uc, question_mark_mb, nullptr, nullptr, nullptr};
    if (mode & 2) kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
    std::string buf(in.size() * 16 + 1024, '\0');
    const char *ip = in.data();
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = buf.size();
    if (il && verov(cd, &ip, &il, &op, &ol) == size_t(-1)) {
        ref.err = errno;
        ref.offset = size_t(ip - in.data());
        CHECK(ref.err == EILSEQ || ref.err == EINVAL);
    }
    if (ref.err != EILSEQ && verov(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) {
        ref.flush_err = errno;
        CHECK(ref.flush_err == EINVAL || ref.flush_err == EILSEQ);
    }
    ref.out.assign(buf.data(), buf.size() - ol);
    verov_close(cd);
    return ref;
}

// Where decoding alone stops with EILSEQ, or SIZE_MAX.
size_t undecodable_at(const std::string &from, const std::string &in) {
    verov_t cd = verov_open("UCS-4-INTERNAL", from.c_str());
    CHECK(cd != verov_t(-1));
    std::string buf(in.size() * 8 + 64, '\0');
    const char *ip = in.data();
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = buf.size();
    size_t at = SIZE_MAX;
    if (il && verov(cd, &ip, &il, &op, &ol) == size_t(-1) && errno == EILSEQ) at = size_t(ip - in.data());
    verov_close(cd);
    return at;
}

// Whether TO encodes code point U on its own.
bool encodes(const std::string &to, unsigned u) {
    verov_t cd = verov_open(to.c_str(), "UCS-4-INTERNAL");
    CHECK(cd != verov_t(-1));
    char buf[64];
    const char *ip = reinterpret_cast<const char *>(&u);
    size_t il = sizeof u;
    char *op = buf;
    size_t ol = sizeof buf;
    bool ok = verov(cd, &ip, &il, &op, &ol) != size_t(-1) && verov(cd, nullptr, nullptr, &op, &ol) != size_t(-1);
    verov_close(cd);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    const auto &names = encodings();
    const std::string &from = names[(data[0] | data[1] << 8) % names.size()];
    const std::string &to = names[(data[2] | data[3] << 8) % names.size()];
    const int mode = data[4] & 7;
    const std::string in(reinterpret_cast<const char *>(data) + 5, size - 5);

    bool supported;
    Reference ref = with_verov(to, from, in, mode, supported);
    char *out = nullptr;
    size_t outlen = 0;
    kestrel_failure f;
    unsigned flags = (mode & 1 ? KESTREL_CONVERT_DISCARD : 0) | (mode & 4 ? KESTREL_CONVERT_NO_BOM : 0);
    verov_fallbacks fb = {question_mark_uc, question_mark_mb, nullptr, nullptr, nullptr};
    size_t r = kestrel_convert(to.c_str(), from.c_str(), in.data(), in.size(), &out, &outlen, flags,
                               mode & 2 ? &fb : nullptr, &f);
    int err = r == size_t(-1) ? errno : 0;
    if (!supported) {
        CHECK(err == EINVAL && out == nullptr && f.kind == KESTREL_FAILURE_NONE);
        return 0;
    }
    CHECK(out != nullptr);
    CHECK(std::memcmp(out + outlen, "\0\0\0\0", 4) == 0);
    std::string got(out, outlen);
    std::free(out);

    // What the flush says, at the end of what the first call consumed.
    const size_t end = ref.err ? ref.offset : in.size();
    if (ref.err == EILSEQ) {
        CHECK(err == EILSEQ);
        CHECK(f.offset == ref.offset);
        CHECK(got == ref.out);
        // Undecodable only where decoding alone stops; unencodable only for
        // a code point the target cannot take.  (Both may stand at one
        // offset: a decoder that holds a character back hands it over at
        // the bytes after it, which may be undecodable.)
        const bool decoding_stops = undecodable_at(from, in) == ref.offset;
        CHECK(f.kind == KESTREL_FAILURE_UNENCODABLE || f.kind == KESTREL_FAILURE_UNDECODABLE);
        if (f.kind == KESTREL_FAILURE_UNDECODABLE) CHECK(decoding_stops && !(mode & 3));
        if (f.kind == KESTREL_FAILURE_UNENCODABLE) CHECK(!encodes(to, f.code) || (mode & 2));
        if (!decoding_stops) CHECK(f.kind == KESTREL_FAILURE_UNENCODABLE);
    } else if (ref.flush_err == EILSEQ) {
        CHECK(err == EILSEQ && f.kind == KESTREL_FAILURE_UNENCODABLE && f.offset == end);
        CHECK(got == ref.out);
    } else if (ref.flush_err == EINVAL) {
        CHECK(err == EINVAL && f.kind == KESTREL_FAILURE_INCOMPLETE);
        CHECK(f.offset == (ref.err ? ref.offset : in.size()));
        CHECK(got == ref.out);
    } else if (ref.err == 0) {
        CHECK(err == 0 && f.kind == KESTREL_FAILURE_NONE);
        CHECK(got == ref.out);
    } else if (mode & 2) {
        // The incomplete end replaced by "?", when the target has one.
        CHECK(got.compare(0, ref.out.size(), ref.out) == 0);
        CHECK(err == 0 || (err == EILSEQ && f.kind == KESTREL_FAILURE_UNENCODABLE && f.offset == ref.offset));
    } else if (mode & 1) {
        CHECK(err == 0 && f.kind == KESTREL_FAILURE_NONE && got == ref.out);
    } else {
        CHECK(err == EINVAL && f.kind == KESTREL_FAILURE_INCOMPLETE && f.offset == ref.offset);
        CHECK(got == ref.out);
    }
    return 0;
}
