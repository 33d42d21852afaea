// Helpers for tests that drive verov directly: a descriptor that closes
// itself, one verov call with its outcome, a whole conversion, and the
// bytes of one character.
#ifndef KESTREL_TESTS_CONVERSION_H
#define KESTREL_TESTS_CONVERSION_H

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kestrel.h"

namespace kestrel_test {

const size_t kErr = size_t(-1);

// Every encoding the library lists, by its first name, in its order.
inline std::vector<std::string> encoding_names() {
    std::vector<std::string> v;
    kestrellist(
        [](unsigned n, const char *const *names, void *data) {
            if (n != 0) static_cast<std::vector<std::string> *>(data)->push_back(names[0]);
            return 0;
        },
        &v);
    return v;
}

struct Descriptor {
    verov_t cd;
    Descriptor(const char *to, const char *from) : cd(verov_open(to, from)) {
        EXPECT_NE(cd, verov_t(-1)) << from << " -> " << to;
    }
    ~Descriptor() {
        if (cd != verov_t(-1)) verov_close(cd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    operator verov_t() const { return cd; }
};

struct Step {
    size_t result;
    int err;
    size_t consumed;
    std::string out;
};

// One verov call on *in (the flush form when in is null) with `room` bytes
// of output.  Pointers and counts must agree with each other on every
// return.
inline Step step(verov_t cd, const std::string *in, size_t room) {
    std::vector<char> buf(room + 1);
    char *op = buf.data();
    size_t ol = room;
    errno = 0;
    size_t r, consumed = 0;
    if (in) {
        const char *ip = in->data();
        size_t il = in->size();
        r = verov(cd, &ip, &il, &op, &ol);
        consumed = in->size() - il;
        EXPECT_EQ(size_t(ip - in->data()), consumed);
    } else {
        r = verov(cd, nullptr, nullptr, &op, &ol);
    }
    int e = r == kErr ? errno : 0;
    EXPECT_EQ(size_t(op - buf.data()), room - ol);
    return {r, e, consumed, std::string(buf.data(), room - ol)};
}

inline Step step(verov_t cd, const std::string &in, size_t room) { return step(cd, &in, room); }

// IN converted from FROM to TO through verov in one call and a flush, with
// room enough: the plain conversion other ways of converting are compared
// with.
inline std::string convert_with_verov(const std::string &in, const char *to, const char *from) {
    Descriptor cd(to, from);
    std::string out(in.size() * 8 + 64, '\0');
    const char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    EXPECT_NE(verov(cd, &ip, &il, &op, &ol), kErr) << from << " -> " << to;
    EXPECT_NE(verov(cd, nullptr, nullptr, &op, &ol), kErr) << from << " -> " << to;
    out.resize(out.size() - ol);
    return out;
}

// The bytes of code point UC in ENCODING (no byte-order mark), empty when
// it has none; remembered, since tests make text of many of them.
inline std::string encode_one(const char *encoding, unsigned uc) {
    static std::map<std::pair<std::string, unsigned>, std::string> known;
    auto key = std::make_pair(std::string(encoding), uc);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    verov_t cd = verov_open(encoding, "UTF-32LE");
    const char in[4] = {char(uc & 0xFF), char(uc >> 8 & 0xFF), char(uc >> 16 & 0xFF), char(uc >> 24)};
    const char *ip = in;
    size_t il = 4;
    char out[16];
    char *op = out;
    size_t ol = sizeof out;
    int no = 1;
    kestrelctl(cd, KESTREL_SET_NO_BOM, &no);
    size_t r = verov(cd, &ip, &il, &op, &ol);
    verov_close(cd);
    return known[key] = r == kErr ? std::string() : std::string(out, size_t(op - out));
}

}  // namespace kestrel_test

#endif  // KESTREL_TESTS_CONVERSION_H
