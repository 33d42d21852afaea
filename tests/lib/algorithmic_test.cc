// The algorithmic encodings (SCSU, BOCU-1, ISCII, IMAP-mailbox-name, the
// Python escapes, UTF-16 with marks) as a streaming caller meets them:
// random text and random bytes, cut into random pieces and converted with
// little output room, give what one call gives; hooks see every character
// once.  The oracle tests compare the mappings themselves with ICU and
// Python; these run under the sanitizers too.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "kestrel.h"

namespace {

const size_t kErr = size_t(-1);

const char *const kCodecs[] = {"SCSU",
                               "BOCU-1",
                               "ISCII-DEVANAGARI",
                               "ISCII-GURMUKHI",
                               "ISCII-TAMIL",
                               "IMAP-MAILBOX-NAME",
                               "UNICODE-ESCAPE",
                               "RAW-UNICODE-ESCAPE",
                               "UTF-16-BOM",
                               "UTF-16LE-BOM"};

// Replaces each undecodable sequence by U+FFFD; unencodable characters
// become "?".
void replace_bytes(const char *, size_t, void (*write)(const unsigned int *, size_t, void *), void *arg, void *) {
    const unsigned int fffd = 0xFFFD;
    write(&fffd, 1, arg);
}
void replace_char(unsigned int, void (*write)(const char *, size_t, void *), void *arg, void *) { write("?", 1, arg); }

void count_char(unsigned int, void *data) { ++*static_cast<size_t *>(data); }

struct Result {
    std::string out;
    size_t hooked = 0;
    bool ok = true;
    int err = 0;  // the errno that stopped the conversion
};

// Converts `in` in pieces of the given sizes (the last piece takes the
// rest) with `room` bytes of output per call, carrying incomplete input as
// a streaming caller does, then flushes.
Result convert(const char *to, const char *from, const std::string &in, std::mt19937 *rnd, size_t room) {
    Result res;
    verov_t cd = verov_open(to, from);
    EXPECT_NE(cd, verov_t(-1)) << from << " -> " << to;
    if (cd == verov_t(-1)) return res;
    verov_fallbacks fb = {replace_bytes, replace_char, nullptr, nullptr, nullptr};
    kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
    verov_hooks hooks = {count_char, nullptr, &res.hooked};
    kestrelctl(cd, KESTREL_SET_HOOKS, &hooks);
    std::string pending;
    size_t pos = 0;
    std::vector<char> buf(room + 64);
    auto call = [&](const char **ip, size_t *il, size_t size) {
        char *op = buf.data();
        size_t ol = size;
        errno = 0;
        size_t r = verov(cd, ip, il, &op, &ol);
        res.out.append(buf.data(), size - ol);
        return std::make_pair(r, r == kErr ? errno : 0);
    };
    while (pos < in.size()) {
        size_t take = rnd ? std::min(in.size() - pos, size_t((*rnd)() % 7)) : in.size() - pos;
        pending += in.substr(pos, take);
        pos += take;
        size_t size = room;
        while (!pending.empty()) {
            const char *ip = pending.data();
            size_t il = pending.size();
            auto [r, e] = call(&ip, &il, size);
            bool progress = il < pending.size();
            pending.erase(0, pending.size() - il);
            if (r != kErr) break;
            if (e == E2BIG) {
                size = progress ? room : std::min(size * 2, buf.size());
                continue;
            }
            if (e == EINVAL && pos < in.size()) break;
            res.ok = false;
            res.err = e;
            verov_close(cd);
            return res;
        }
    }
    for (size_t size = room;;) {
        auto [r, e] = call(nullptr, nullptr, size);
        if (r != kErr) break;
        if (e != E2BIG) {
            res.ok = false;
            res.err = e;
            break;
        }
        size = std::min(size * 2, buf.size());
    }
    verov_close(cd);
    return res;
}

// Random text from several scripts, the codecs' special characters
// included, as UTF-32LE.
std::string random_text(std::mt19937 &rnd, size_t n) {
    static const unsigned kPool[] = {'a',    'Z',    ' ',    '\n',   '\\',   '&',    '+',     '-',     0x00,    0x0F,
                                     0x7F,   0xE9,   0x3B1,  0x416,  0x5D0,  0x915,  0x93C,   0x94D,   0x964,   0x965,
                                     0xA15,  0xA4D,  0xA71,  0xA70,  0xB95,  0xBCD,  0x200C,  0x200D,  0x3042,  0x30AB,
                                     0x4E00, 0xAC00, 0xE000, 0xF200, 0xFEFF, 0xFF61, 0x1F600, 0x20000, 0x10FFFF};
    std::string s;
    for (size_t i = 0; i < n; i++) {
        unsigned u = rnd() % 4 ? kPool[rnd() % (sizeof kPool / sizeof kPool[0])] : unsigned(rnd() % 0x110000);
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
        for (int b = 0; b < 4; b++) s += char(u >> (8 * b));
    }
    return s;
}

TEST(Algorithmic, PiecesAndLittleRoomGiveWhatOneCallGives) {
    std::mt19937 rnd(7);
    for (const char *codec : kCodecs) {
        for (int round = 0; round < 60; round++) {
            std::string text = random_text(rnd, 1 + rnd() % 60);
            Result whole = convert(codec, "UTF-32LE", text, nullptr, 4096);
            ASSERT_TRUE(whole.ok) << codec << ": errno " << whole.err;
            EXPECT_EQ(whole.hooked, text.size() / 4) << codec;
            size_t room = 1 + rnd() % 5;
            Result piecewise = convert(codec, "UTF-32LE", text, &rnd, room);
            EXPECT_EQ(piecewise.out, whole.out) << codec << " room " << room;
            EXPECT_EQ(piecewise.hooked, whole.hooked) << codec;
            Result back = convert("UTF-32LE", codec, whole.out, nullptr, 4096);
            Result back_piecewise = convert("UTF-32LE", codec, whole.out, &rnd, room);
            EXPECT_EQ(back_piecewise.out, back.out) << codec << " room " << room;
            EXPECT_EQ(back_piecewise.hooked, back.hooked) << codec;
        }
    }
}

TEST(Algorithmic, RandomBytesDecodeTheSameInPieces) {
    std::mt19937 rnd(11);
    for (const char *codec : kCodecs) {
        for (int round = 0; round < 150; round++) {
            std::string bytes;
            size_t n = 1 + rnd() % 40;
            for (size_t i = 0; i < n; i++)
                bytes += char(rnd() % 4 ? rnd() : "\x0e\x0f\xef\xf0\xd9\xe8\xe9\\&"[rnd() % 9]);
            // Input that ends inside a sequence fails in pieces as in one call.
            Result whole = convert("UTF-32LE", codec, bytes + "\n", nullptr, 4096);
            Result piecewise = convert("UTF-32LE", codec, bytes + "\n", &rnd, 1 + rnd() % 5);
            EXPECT_EQ(piecewise.ok, whole.ok) << codec;
            EXPECT_EQ(piecewise.err, whole.err) << codec;
            EXPECT_EQ(piecewise.out, whole.out) << codec;
            EXPECT_EQ(piecewise.hooked, whole.hooked) << codec;
        }
    }
}

TEST(Algorithmic, ScsuAndBocu1RoundTripEveryPlane) {
    std::mt19937 rnd(3);
    for (const char *codec : {"SCSU", "BOCU-1"}) {
        std::string text;
        for (unsigned u = 0; u < 0x110000; u += 1 + rnd() % 97) {
            unsigned v = (u >= 0xD800 && u < 0xE000) ? 0xE000 : u;
            for (int b = 0; b < 4; b++) text += char(v >> (8 * b));
        }
        Result coded = convert(codec, "UTF-32LE", text, nullptr, 1 << 16);
        Result back = convert("UTF-32LE", codec, coded.out, &rnd, 3);
        EXPECT_TRUE(coded.ok && back.ok) << codec;
        EXPECT_EQ(back.out, text) << codec;
    }
}

}  // namespace
