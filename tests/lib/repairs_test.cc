// The fused pair loops dealing with unconvertible input in place (Repairs,
// kernels/kernel.h) against the general path: on text dense with
// undecodable bytes, characters that the target lacks, runs of either and
// clean stretches between them, a kernel with each kind of remedy
// (discarding, fallbacks that replace undecodable bytes or unencodable
// characters, both, runs of undecodable sequences handed over at once)
// ends where converting one character at a time through the codecs' chunk
// loops, with the engine's remedies, stops; with the same output, the same
// count of irreversible conversions, the same calls of the fallbacks and
// the same characters hooked (interleaved with the fallbacks as they must
// be for the character hook), at every output room and in every hook mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec.h"
#include "conversion.h"
#include "kernels/kernel.h"
#include "kestrel.h"
#include "utf8_text.h"

namespace {

using kestrel::Codec;
using kestrel::Item;
using kestrel::Remedy;
using kestrel::state_t;
using kestrel_test::encode_one;

// What a conversion did: where it stopped and why, what it wrote, and the
// events that the caller saw, in order: 'h' a hooked code point, 'b' a byte
// handed to a byte fallback, 'c' a code handed to a character fallback.
struct Outcome {
    size_t consumed = 0;
    std::string out;
    size_t count = 0;
    Remedy failed = Remedy::kDone;
    std::vector<std::pair<char, unsigned>> events;
    std::vector<unsigned> calls;  // the number of bytes each byte fallback call got
};

// Where two logs first differ, and what follows there in each.
template <class T>
std::string first_difference(const std::vector<T> &a, const std::vector<T> &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    auto tail = [i](const std::vector<T> &v) {
        return testing::PrintToString(
            std::vector<T>(v.begin() + long(std::min(i, v.size())), v.begin() + long(std::min(i + 12, v.size()))));
    };
    return "at " + std::to_string(i) + ": " + tail(a) + " against " + tail(b);
}

std::vector<unsigned> only(const Outcome &r, char kind) {
    std::vector<unsigned> v;
    for (const auto &e : r.events)
        if (e.first == kind) v.push_back(e.second);
    return v;
}

// The remedies of a descriptor as the test sets them.
struct Remedies {
    bool discard = false;
    bool bytes = false;  // a fallback for undecodable input
    bool codes = false;  // a fallback for characters the target cannot encode
    bool runs = false;   // byte fallbacks may get runs
    const char *label() const {
        static std::string s;
        s = std::string(discard ? "discard" : "") + (bytes ? " bytes" : "") + (codes ? " codes" : "") +
            (runs ? " runs" : "");
        return s.c_str();
    }
};

// The replacements the fallbacks make: for a byte, nothing, text with a
// character that few targets have (so that it meets the remedies of its
// own), or "<hh>"; for a code, nothing, a long text (which often does not
// fit) or "[hhhh]".
std::vector<unsigned> byte_replacement(unsigned b) {
    if (b % 7 == 0) return {};
    if (b % 7 == 1) return {'{', 0x20AC, 0x4E00, '}'};
    static const char kHex[] = "0123456789ABCDEF";
    return {'<', unsigned(kHex[b >> 4]), unsigned(kHex[b & 15]), '>'};
}
std::string code_replacement(unsigned c) {
    if (c % 5 == 0) return "";
    if (c % 11 == 0) return std::string(300, '*');
    char buf[16];
    snprintf(buf, sizeof buf, "[%X]", c);
    return buf;
}

Outcome *log_to;
void hook_char(unsigned uc, void *) { log_to->events.push_back({'h', uc}); }
void hook_span(const unsigned *ucs, size_t n, void *) {
    EXPECT_GT(n, 0u);
    for (size_t i = 0; i < n; i++) log_to->events.push_back({'h', ucs[i]});
}
void hook_ascii(const char *s, size_t n, void *) {
    EXPECT_GT(n, 0u);
    for (size_t i = 0; i < n; i++) {
        EXPECT_LT(static_cast<unsigned char>(s[i]), 0x80u);
        log_to->events.push_back({'h', static_cast<unsigned char>(s[i])});
    }
}
// Whole, valid characters in UTF-8, decoded strictly.
void hook_utf8(const char *s, size_t n, void *) {
    std::vector<unsigned> ucs;
    kestrel_test::decode_utf8_span(s, n, ucs);
    for (unsigned u : ucs) log_to->events.push_back({'h', u});
}

void bytes_to_uc(const char *in, size_t n, void (*write)(const unsigned *, size_t, void *), void *arg, void *) {
    log_to->calls.push_back(unsigned(n));
    for (size_t i = 0; i < n; i++) {
        const unsigned b = static_cast<unsigned char>(in[i]);
        log_to->events.push_back({'b', b});
        const std::vector<unsigned> r = byte_replacement(b);
        write(r.data(), r.size(), arg);
    }
}
void bytes_to_wc(const char *in, size_t n, void (*write)(const wchar_t *, size_t, void *), void *arg, void *) {
    log_to->calls.push_back(unsigned(n));
    for (size_t i = 0; i < n; i++) {
        const unsigned b = static_cast<unsigned char>(in[i]);
        log_to->events.push_back({'b', b});
        const std::vector<unsigned> r = byte_replacement(b);
        std::vector<wchar_t> w(r.begin(), r.end());
        write(w.data(), w.size(), arg);
    }
}
void code_to_mb(unsigned code, void (*write)(const char *, size_t, void *), void *arg, void *) {
    log_to->events.push_back({'c', code});
    const std::string r = code_replacement(code);
    // (in two pieces, as a fallback may hand it over)
    write(r.data(), r.size() / 2, arg);
    write(r.data() + r.size() / 2, r.size() - r.size() / 2, arg);
}
void wcode_to_mb(wchar_t code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    code_to_mb(unsigned(code), write, arg, data);
}

// The fallbacks of the remedies as the engine hands them to a kernel.
kestrel::Repairs repairs_of(const Remedies &m, const Codec &from, const Codec &to) {
    const bool from_wchar = from.flags & kestrel::kCodecWchar, to_wchar = to.flags & kestrel::kCodecWchar;
    kestrel::Repairs r;
    r.discard = m.discard;
    r.mb_to_uc = m.bytes && !to_wchar ? bytes_to_uc : nullptr;
    r.mb_to_wc = m.bytes && to_wchar ? bytes_to_wc : nullptr;
    r.uc_to_mb = m.codes && !from_wchar ? code_to_mb : nullptr;
    r.wc_to_mb = m.codes && from_wchar ? wcode_to_mb : nullptr;
    r.data = nullptr;
    r.runs = m.runs && m.bytes && !r.wc_to_mb;
    r.count = 0;
    r.failed = Remedy::kDone;
    r.utf8 = nullptr;
    r.span = nullptr;
    r.nheld = 0;
    return r;
}

// One character at a time through the codecs' chunk loops, with the
// engine's remedies: stops where a kernel must leave the input to the
// engine (an incomplete unit, two code points from one, no room, nothing to
// remedy with, or a remedy that failed).
Outcome reference(const Codec &from, const Codec &to, state_t es0, const std::string &in, size_t room,
                  const Remedies &m) {
    const bool from_wchar = from.flags & kestrel::kCodecWchar;
    std::vector<uint8_t> buf(room + 1);
    uint8_t *o = buf.data(), *const end = buf.data() + room;
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    Outcome r;
    log_to = &r;
    auto encode = [&](unsigned uc, uint8_t *&at, int &err) {
        state_t es = es0;
        Item item = {uc, 0};
        to.encode_chunk(to, es, &item, 1, at, end, nullptr, err);
    };
    // a fallback's bytes, or why not; nothing written where they do not fit
    auto put = [&](const std::string &bytes, uint8_t *&at) {
        if (bytes.size() > size_t(end - at)) return Remedy::kTooBig;
        std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
        return Remedy::kDone;
    };
    // the undecodable sequence at POS: its length, 0 where there is none
    auto invalid_at = [&](size_t at) -> size_t {
        state_t ds = 0;
        Item items[2];
        state_t states[2], area[kestrel::kDecodeAreaWords] = {};
        const kestrel::DecodeResult dr = from.decode_chunk(from, ds, p + at, in.size() - at, items, states, 2, area);
        return dr.nitems == 0 && dr.stop == kestrel::DecodeStop::kInvalid ? size_t(dr.badlen) : 0;
    };
    // runs, as the caller allowed them, up to the first that does not fit
    bool runs = m.runs && m.bytes && !(m.codes && from_wchar);
    size_t pos = 0;
    while (pos < in.size()) {
        state_t ds = 0;
        Item items[2];
        state_t states[2], area[kestrel::kDecodeAreaWords] = {};
        const kestrel::DecodeResult dr = from.decode_chunk(from, ds, p + pos, in.size() - pos, items, states, 2, area);
        if (dr.nitems == 0 && dr.stop == kestrel::DecodeStop::kInvalid) {
            size_t len = size_t(dr.badlen), pieces = 1;
            if (runs && m.bytes)
                for (size_t more; pieces < 32 && pos + len < in.size() && (more = invalid_at(pos + len)) != 0; pieces++)
                    len += more;
            uint8_t *at = o;
            Remedy x = Remedy::kDone;
            size_t inner = 0;
            // (the fallback gets every byte of what it is given, whatever
            // fits of its replacements)
            auto replace_bytes = [&] {
                for (size_t i = 0; i < len; i++) {
                    r.events.push_back({'b', p[pos + i]});
                    if (x != Remedy::kDone) continue;
                    for (unsigned uc : byte_replacement(p[pos + i])) {
                        int err;
                        encode(uc, at, err);
                        if (err == 0) continue;
                        if (err == kestrel::kEncTooSmall) {
                            x = Remedy::kTooBig;
                        } else if (m.codes) {
                            r.events.push_back({'c', uc});
                            x = put(code_replacement(uc), at);
                            inner++;
                        } else if (m.discard) {
                            inner++;
                        } else {
                            x = Remedy::kIlseq;
                        }
                        if (x != Remedy::kDone) break;
                    }
                }
            };
            if (m.codes && from_wchar && len == 4) {
                unsigned wc;
                std::memcpy(&wc, p + pos, 4);
                r.events.push_back({'c', wc});
                x = put(code_replacement(wc), at);
            } else if (m.bytes) {
                replace_bytes();
                if (x == Remedy::kTooBig && pieces > 1) {
                    // the run given again as its first sequence alone
                    runs = false;
                    len = size_t(dr.badlen);
                    pieces = 1;
                    at = o;
                    x = Remedy::kDone;
                    inner = 0;
                    replace_bytes();
                }
            } else if (!m.discard) {
                break;
            }
            if (x != Remedy::kDone) {
                r.failed = x;
                break;
            }
            o = at;
            r.count += pieces + inner;
            pos += len;
            continue;
        }
        if (dr.nitems == 0 || (items[0].end & kestrel::kItemPair)) break;
        const unsigned uc = items[0].uc;
        uint8_t *at = o;
        int err;
        encode(uc, at, err);
        if (err == kestrel::kEncTooSmall) break;
        if (err != 0) {
            if (m.codes) {
                r.events.push_back({'c', uc});
                const Remedy x = put(code_replacement(uc), at);
                if (x != Remedy::kDone) {
                    r.failed = x;
                    break;
                }
            } else if (!m.discard) {
                break;
            }
            r.count++;
        }
        o = at;
        r.events.push_back({'h', uc});
        pos += items[0].end & kestrel::kItemOffsetMask;
    }
    r.consumed = pos;
    r.out.assign(reinterpret_cast<char *>(buf.data()), size_t(o - buf.data()));
    return r;
}

enum class Hooks { kNone, kChar, kSpan, kSpanAscii, kUtf8 };

Outcome run_kernel(const kestrel::Kernel &k, void *area, const Codec &from, const Codec &to, const std::string &in,
                   size_t room, Hooks mode, const Remedies &m) {
    std::vector<uint8_t> buf(room + 1);
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    size_t n = in.size();
    uint8_t *o = buf.data();
    Outcome r;
    log_to = &r;
    kestrel::HookSet hooks{};
    if (mode == Hooks::kChar) hooks.uc = hook_char;
    if (mode >= Hooks::kSpan) hooks.uc_span = hook_span;
    if (mode == Hooks::kSpanAscii) hooks.ascii_span = hook_ascii;
    if (mode == Hooks::kUtf8) hooks.utf8_span = hook_utf8;
    kestrel::Repairs rp = repairs_of(m, from, to);
    k.fn(from, to, area, p, n, o, buf.data() + room, mode == Hooks::kNone ? nullptr : &hooks, &rp);
    r.consumed = in.size() - n;
    EXPECT_EQ(reinterpret_cast<const char *>(p), in.data() + r.consumed);
    r.out.assign(reinterpret_cast<char *>(buf.data()), size_t(o - buf.data()));
    r.count = rp.count;
    r.failed = rp.failed;
    EXPECT_EQ(rp.utf8, nullptr);
    return r;
}

// Text in ENCODING dense with what does not convert: short runs of ASCII,
// characters from a pool (many of which a target lacks), runs of one script
// (long enough for the repairs to give way to the loop's phases again),
// random bytes, runs of bytes that no decoder takes, units cut short.
std::string dirty_text(std::mt19937 &rng, const char *encoding, size_t tokens) {
    static const unsigned kPool[] = {0xE9,   0xFC,     0xA0,    0x85,   0x416,  0x44F,  0x3B1,  0x3042, 0x30AB,
                                     0x4E00, 0x65E5,   0x672C,  0xAC00, 0xD55C, 0xFF61, 0x20AC, 0x2014, 0x1F600,
                                     0xFFFD, 0x10FFFF, 0x20000, 0xFEFF, 0x0301, 0x81,   0x8D,   0x153};
    static const unsigned kScripts[][2] = {{0x20, 0x7F},     {0xC0, 0x100},    {0x410, 0x450},    {0x3041, 0x3094},
                                           {0x4E00, 0x4F00}, {0xAC00, 0xAD00}, {0x1F600, 0x1F650}};
    std::string t;
    for (size_t i = 0; i < tokens; i++) {
        const unsigned kind = rng() % 12;
        if (kind < 3) {
            for (size_t j = 0, len = 1 + rng() % 12; j < len; j++) t += encode_one(encoding, 0x20 + rng() % 0x5F);
        } else if (kind < 6) {
            t += encode_one(encoding, kPool[rng() % (sizeof kPool / sizeof kPool[0])]);
        } else if (kind == 6) {
            const auto &s = kScripts[rng() % (sizeof kScripts / sizeof kScripts[0])];
            for (size_t j = 0, len = 1 + rng() % 40; j < len; j++)
                t += encode_one(encoding, s[0] + rng() % (s[1] - s[0]));
        } else if (kind < 9) {
            t += char(rng() % 256);
        } else if (kind == 9) {
            // (past the most that one fallback call gets)
            t += std::string(1 + rng() % 70, rng() % 2 ? '\xFF' : '\x80');
        } else if (kind == 10) {
            const std::string c = encode_one(encoding, kPool[rng() % (sizeof kPool / sizeof kPool[0])]);
            t += c.substr(0, c.size() > 1 ? c.size() - 1 : 0);
        } else {
            for (size_t j = 0, len = 1 + rng() % 8; j < len; j++) t += encode_one(encoding, 0x3041 + rng() % 0x50);
        }
    }
    return t;
}

const char *const kSources[] = {"UTF-8",  "UTF-16LE", "UTF-32BE",  "wchar_t", "ISO-8859-1",
                                "CP1252", "KOI8-R",   "SHIFT_JIS", "GB18030", "EUC-KR"};
const char *const kTargets[] = {"UTF-8",      "UTF-16LE", "UTF-32BE",  "UTF-16", "wchar_t",
                                "ISO-8859-1", "CP1252",   "SHIFT_JIS", "EUC-KR"};
const Remedies kRemedies[] = {
    {true, false, false, false}, {false, true, false, false}, {false, false, true, false}, {false, true, true, false},
    {true, true, false, false},  {true, false, true, false},  {false, true, true, true},   {true, true, false, true},
};

TEST(Repairs, KernelsDealWithUnconvertibleInputAsTheGeneralPathDoes) {
    std::mt19937 rng(20261221);
    int pairs = 0;
    for (const char *from_name : kSources) {
        for (const char *to_name : kTargets) {
            const Codec *from = kestrel::find_codec(from_name), *to = kestrel::find_codec(to_name);
            ASSERT_TRUE(from && to) << from_name << " " << to_name;
            const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
            if (!k.fn) continue;
            pairs++;
            std::unique_ptr<void, void (*)(void *)> area(std::calloc(1, k.area + 1), std::free);
            if (k.prepare) k.prepare(*from, *to, area.get());
            for (int trial = 0; trial < 48; trial++) {
                const std::string in = dirty_text(rng, from_name, 4 + rng() % 40);
                const Remedies &m = kRemedies[trial % (sizeof kRemedies / sizeof kRemedies[0])];
                // every room now and then; a few bytes, or some random room
                std::vector<size_t> rooms = {size_t(rng() % 12), size_t(rng() % (6 * in.size() + 64)),
                                             8 * in.size() + 400};
                if (trial % 8 == 0)
                    for (size_t room = 0; room < 3 * in.size(); room += 1 + room / 8) rooms.push_back(room);
                for (size_t room : rooms) {
                    const Outcome want = reference(*from, *to, k.es, in, room, m);
                    for (Hooks mode : {Hooks::kNone, Hooks::kChar, Hooks::kSpan, Hooks::kSpanAscii, Hooks::kUtf8}) {
                        const Outcome got = run_kernel(k, area.get(), *from, *to, in, room, mode, m);
                        SCOPED_TRACE(std::string(from_name) + " -> " + to_name + " " + m.label() + " room " +
                                     std::to_string(room) + " hooks " + std::to_string(int(mode)) + " input " +
                                     testing::PrintToString(in));
                        ASSERT_EQ(got.consumed, want.consumed);
                        ASSERT_EQ(got.out, want.out);
                        ASSERT_EQ(got.count, want.count);
                        ASSERT_EQ(int(got.failed), int(want.failed));
                        ASSERT_EQ(only(got, 'b'), only(want, 'b')) << first_difference(only(got, 'b'), only(want, 'b'));
                        ASSERT_EQ(only(got, 'c'), only(want, 'c')) << first_difference(only(got, 'c'), only(want, 'c'));
                        if (mode == Hooks::kChar) {
                            // each character's hook before any later fallback
                            ASSERT_EQ(got.events, want.events) << first_difference(got.events, want.events);
                        } else if (mode != Hooks::kNone) {
                            ASSERT_EQ(only(got, 'h'), only(want, 'h'))
                                << first_difference(only(got, 'h'), only(want, 'h'));
                        }
                        // one sequence per call unless runs were asked for
                        if (!m.runs) {
                            for (unsigned c : got.calls) ASSERT_LE(c, 4u);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GE(pairs, 60);
}

// Runs of undecodable bytes go to a byte fallback together where the
// caller allows it, at most 32 sequences at a time, and one at a time
// where the room is too small for a run's replacement.
TEST(Repairs, RunsOfUndecodableSequencesGoToTheFallbackTogether) {
    const Codec *from = kestrel::find_codec("UTF-8"), *to = kestrel::find_codec("UTF-16LE");
    const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
    ASSERT_TRUE(k.fn);
    std::unique_ptr<void, void (*)(void *)> area(std::calloc(1, k.area + 1), std::free);
    if (k.prepare) k.prepare(*from, *to, area.get());
    // (0xFF gives "<FF>": eight bytes in UTF-16LE)
    const std::string in = "a" + std::string(100, '\xFF') + "b\xE2\x82" + std::string(3, '\xFF') + "c";
    Remedies runs{false, true, false, true};
    Outcome r = run_kernel(k, area.get(), *from, *to, in, 4096, Hooks::kChar, runs);
    EXPECT_EQ(r.consumed, in.size());
    EXPECT_EQ(r.count, 104u);  // every sequence counts
    EXPECT_EQ(r.calls, (std::vector<unsigned>{32, 32, 32, 4, 5}));
    // without runs, a call per sequence
    r = run_kernel(k, area.get(), *from, *to, in, 4096, Hooks::kChar, Remedies{false, true, false, false});
    EXPECT_EQ(r.calls.size(), 104u);
    // room for 40 replacements: the run that does not fit is given again
    // one sequence at a time, and the kernel stops at the 41st
    r = run_kernel(k, area.get(), *from, *to, in, 2 + 40 * 8 + 7, Hooks::kChar, runs);
    EXPECT_EQ(r.consumed, 41u);
    EXPECT_EQ(int(r.failed), int(Remedy::kTooBig));
    EXPECT_EQ(r.out.size(), 2 + 40 * 8u);
}

}  // namespace
