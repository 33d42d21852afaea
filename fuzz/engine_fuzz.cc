// Fuzz target for the conversion engine and every encoding.
//
// Input layout: bytes 0-1 and 2-3 (little-endian) choose the source and
// target encodings from the library's list, byte 4 the mode (bit 0
// discard, bit 1 fallbacks that write "?", bit 2 transliteration, bits 3-4
// a normalization form: none, NFC, NFD, NFKC), byte 5 seeds the split
// pattern; the rest is the text.
//
// The text is converted once in one call with ample room, and again cut at
// the seeded points with small, varying output room, the way a streaming
// caller does.  Both must give exactly the same bytes and the same failure
// at the same offset, with pointers and counts consistent after every
// call, and the hooks must see the same characters.  (Under normalization
// or transliteration a failure on characters held from an earlier call
// stands where the failing call began, so only the hooks say where the
// failure is.)  A conversion into a Unicode form must convert back to what
// the source decodes to.
#include <algorithm>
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

const size_t kErr = size_t(-1);

struct Outcome {
    std::string out;
    int err = 0;        // 0, EILSEQ or EINVAL
    size_t offset = 0;  // input offset of the failure
    std::vector<unsigned> hooked;
    bool operator==(const Outcome &o) const {
        return out == o.out && err == o.err && offset == o.offset && hooked == o.hooked;
    }
};

void hook(unsigned uc, void *data) { static_cast<std::vector<unsigned> *>(data)->push_back(uc); }

void question_mark_uc(const char *, size_t, void (*write)(const unsigned *, size_t, void *), void *arg, void *) {
    unsigned q = '?';
    write(&q, 1, arg);
}
void question_mark_mb(unsigned, void (*write)(const char *, size_t, void *), void *arg, void *) { write("?", 1, arg); }

verov_t open_pair(const std::string &to, const std::string &from, int mode) {
    verov_t cd = verov_open(to.c_str(), from.c_str());
    if (cd == verov_t(-1)) return cd;
    if (mode & 1) {
        int one = 1;
        kestrelctl(cd, KESTREL_SET_DISCARD, &one);
    }
    if (mode & 2) {
        verov_fallbacks fb = {question_mark_uc, question_mark_mb, nullptr, nullptr, nullptr};
        kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
    }
    static const int kForms[] = {0, KESTREL_TEXT_NFC, KESTREL_TEXT_NFD, KESTREL_TEXT_NFKC};
    int text = (mode & 4 ? KESTREL_TEXT_TRANSLIT : 0) | kForms[mode >> 3 & 3];
    CHECK(kestrelctl(cd, KESTREL_SET_TEXT, &text) == 0);
    return cd;
}

// One verov call, checking that pointers and counts agree.
size_t call(verov_t cd, const char *&ip, size_t &il, char *&op, size_t &ol) {
    const char *ip0 = ip;
    size_t il0 = il;
    char *op0 = op;
    size_t ol0 = ol;
    size_t r = verov(cd, &ip, &il, &op, &ol);
    int e = errno;
    CHECK(ip >= ip0 && size_t(ip - ip0) == il0 - il);
    CHECK(op >= op0 && size_t(op - op0) == ol0 - ol);
    if (r == kErr) CHECK(e == EILSEQ || e == EINVAL || e == E2BIG);
    errno = e;
    return r;
}

// Converts `in` fed in pieces; pieces and room come from `seed` (0: one
// piece, ample room).
// A character's output fits 64 bytes; a group of the text options (a
// combining sequence, a stretch that normalizes together) 2048.
Outcome convert(verov_t cd, const std::string &in, uint32_t seed, size_t most = 64) {
    Outcome res;
    verov_hooks hooks = {hook, nullptr, &res.hooked};
    kestrelctl(cd, KESTREL_SET_HOOKS, &hooks);
    uint32_t rng = seed * 2654435761u + 1;
    auto next = [&](uint32_t mod) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 16) % mod;
    };
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    std::string pending;
    size_t fed = 0, consumed = 0;
    std::vector<char> buf(1 << 16);
    size_t floor = 1;  // grows while a call makes no progress
    auto pick_room = [&] { return seed ? std::max<size_t>(floor, 1 + next(24)) : buf.size(); };
    while (fed < in.size() || !pending.empty()) {
        size_t take = seed ? std::min<size_t>(1 + next(16), in.size() - fed) : in.size() - fed;
        pending.append(in, fed, take);
        fed += take;
        for (;;) {
            size_t room = pick_room();
            const char *ip = pending.data();
            size_t il = pending.size();
            char *op = buf.data();
            size_t ol = room;
            size_t r = call(cd, ip, il, op, ol);
            int e = errno;
            res.out.append(buf.data(), room - ol);
            size_t took = pending.size() - il;
            consumed += took;
            pending.erase(0, took);
            if (r != kErr) break;
            if (e == E2BIG) {
                // Progress, or the next character's output is larger than the room.
                CHECK(took || ol < room || room < most);
                if (!took && ol == room) floor = room * 2;
                continue;
            }
            if (e == EINVAL) break;
            res.err = e;
            res.offset = consumed;
            return res;
        }
        if (fed == in.size() && !pending.empty()) {
            res.err = EINVAL;
            res.offset = consumed;
            break;  // (flushed all the same, as a caller whose input ends there does)
        }
    }
    for (;;) {
        size_t room = pick_room();
        char *op = buf.data();
        size_t ol = room;
        size_t r = verov(cd, nullptr, nullptr, &op, &ol);
        int e = errno;
        res.out.append(buf.data(), room - ol);
        if (r != kErr) break;
        if (e != E2BIG) {
            if (!res.err) {
                res.err = e;
                res.offset = consumed;
            }
            break;
        }
        CHECK(ol < room || room < most);
        if (ol == room) floor = room * 2;
    }
    return res;
}

bool is_unicode_form(const std::string &name) {
    return name == "UTF-8" || name == "UTF-16BE" || name == "UTF-16LE" || name == "UTF-32BE" || name == "UTF-32LE" ||
           name == "UCS-4-INTERNAL";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6) return 0;
    const std::vector<std::string> &names = encodings();
    const std::string &from = names[(data[0] | data[1] << 8) % names.size()];
    const std::string &to = names[(data[2] | data[3] << 8) % names.size()];
    int mode = data[4] & 31;
    const bool text = mode & 28;
    uint32_t seed = data[5] | 0x100u;
    std::string in(reinterpret_cast<const char *>(data + 6), size - 6);

    verov_t a = open_pair(to, from, mode), b = open_pair(to, from, mode);
    if (a == verov_t(-1) || b == verov_t(-1)) {
        if (a != verov_t(-1)) verov_close(a);
        if (b != verov_t(-1)) verov_close(b);
        return 0;
    }
    Outcome whole = convert(a, in, 0);
    Outcome split = convert(b, in, seed, text ? 2048 : 64);
    if (text) split.offset = whole.offset;  // (the hooks tell where it stands)
    if (!(whole == split)) {
        std::fprintf(
            stderr, "%s -> %s mode %d: one call gives %zu bytes, err %d at %zu; split gives %zu bytes, err %d at %zu\n",
            from.c_str(), to.c_str(), mode, whole.out.size(), whole.err, whole.offset, split.out.size(), split.err,
            split.offset);
        std::abort();
    }
    // Converting again on the same descriptor, after the reset, gives the same.
    CHECK(convert(a, in, 0) == whole);
    verov_close(a);
    verov_close(b);

    if (whole.err == 0 && mode == 0 && is_unicode_form(to)) {  // (no text options)
        verov_t back = verov_open("UTF-8", to.c_str()), direct = verov_open("UTF-8", from.c_str());
        CHECK(back != verov_t(-1) && direct != verov_t(-1));
        Outcome x = convert(back, whole.out, 0), y = convert(direct, in, 0);
        CHECK(x.err == 0 && y.err == 0);
        CHECK(x.out == y.out);
        verov_close(back);
        verov_close(direct);
    }
    return 0;
}
