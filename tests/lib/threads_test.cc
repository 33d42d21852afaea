// Conversions on many threads at once, each thread with its own
// descriptors, give exactly what the same conversions give on one thread.
//
// The cases cover every listed encoding both ways, with fallbacks (one of
// which converts its replacement through a second descriptor, as a fallback
// may), discarding, character hooks and span hooks, input cut into pieces
// and small output room.  Built with -DVEROV_TSAN=ON, the test also lets
// ThreadSanitizer look for shared mutable state in the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "conversion.h"
#include "kestrel.h"

namespace {

const size_t kErr = size_t(-1);
constexpr int kThreads = 16;
constexpr int kRounds = 2;

enum Mode : unsigned {
    kDiscard = 1,
    kFallbacks = 2,
    kHooks = 4,
    kSpanHooks = 8,
};

struct Case {
    std::string to, from;
    unsigned mode;
    std::string input;
    uint32_t seed;  // pieces and output room; 0: one piece, ample room
};

struct Result {
    std::string out;
    int err = 0;
    size_t offset = 0;
    size_t irreversible = 0;
    uint64_t characters = 0, checksum = 0;  // what the hooks saw
    bool operator==(const Result &o) const {
        return out == o.out && err == o.err && offset == o.offset && irreversible == o.irreversible &&
               characters == o.characters && checksum == o.checksum;
    }
};

// What the callbacks of one conversion share: the descriptor through which
// the Unicode fallback converts its replacement text, and the hooks' tally.
struct Context {
    verov_t replacement_cd;  // UTF-8 to the target
    uint64_t characters = 0, checksum = 0;
};

void count_char(unsigned int uc, void *data) {
    Context *c = static_cast<Context *>(data);
    c->characters++;
    c->checksum = c->checksum * 31 + uc;
}

void count_span(const unsigned int *ucs, size_t n, void *data) {
    for (size_t i = 0; i < n; i++) count_char(ucs[i], data);
}

void count_ascii(const char *s, size_t n, void *data) {
    for (size_t i = 0; i < n; i++) count_char(static_cast<unsigned char>(s[i]), data);
}

// An unencodable character becomes "<U+XXXX>" in the target, converted
// through the context's own descriptor; nothing when even that fails.
void replace_char(unsigned int code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    Context *c = static_cast<Context *>(data);
    char text[32];
    int n = snprintf(text, sizeof text, "<U+%04X>", code);
    char buf[256];
    const char *ip = text;
    size_t il = size_t(n);
    char *op = buf;
    size_t ol = sizeof buf;
    verov(c->replacement_cd, nullptr, nullptr, nullptr, nullptr);
    if (verov(c->replacement_cd, &ip, &il, &op, &ol) == kErr ||
        verov(c->replacement_cd, nullptr, nullptr, &op, &ol) == kErr)
        return;
    write(buf, sizeof buf - ol, arg);
}

// Undecodable bytes: U+FFFD, then the count of bytes as a digit.
void replace_bytes(const char *, size_t n, void (*write)(const unsigned int *, size_t, void *), void *arg, void *) {
    unsigned int r[2] = {0xFFFD, unsigned('0' + n % 10)};
    write(r, 2, arg);
}

// Converts one case on a descriptor of its own, in pieces.
Result convert(const Case &k) {
    Result res;
    verov_t cd = verov_open(k.to.c_str(), k.from.c_str());
    if (cd == verov_t(-1)) {
        res.err = -1;
        return res;
    }
    Context ctx;
    ctx.replacement_cd = verov_open(k.to.c_str(), "UTF-8");
    int one = 1;
    if (k.mode & kDiscard) kestrelctl(cd, KESTREL_SET_DISCARD, &one);
    if ((k.mode & kFallbacks) && ctx.replacement_cd != verov_t(-1)) {
        int no_bom = 1;
        kestrelctl(ctx.replacement_cd, KESTREL_SET_NO_BOM, &no_bom);
        verov_fallbacks fb = {replace_bytes, replace_char, nullptr, nullptr, &ctx};
        kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
    }
    if (k.mode & kHooks) {
        verov_hooks hooks = {count_char, nullptr, &ctx};
        kestrelctl(cd, KESTREL_SET_HOOKS, &hooks);
    }
    if (k.mode & kSpanHooks) {
        verov_span_hooks spans = {count_span, count_ascii, &ctx};
        kestrelctl(cd, KESTREL_SET_SPAN_HOOKS, &spans);
    }

    uint32_t rng = k.seed * 2654435761u + 1;
    auto next = [&](uint32_t mod) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 16) % mod;
    };
    // One output buffer per thread: nothing to allocate per call.
    thread_local std::vector<char> buf(1 << 16);
    size_t floor = 1;  // grows while a call has no room for the next character
    auto room = [&] { return k.seed ? std::max<size_t>(floor, 1 + next(40)) : buf.size(); };
    std::string pending;
    size_t fed = 0, consumed = 0;
    bool failed = false;
    while (!failed && (fed < k.input.size() || !pending.empty())) {
        size_t take = k.seed ? std::min<size_t>(1 + next(64), k.input.size() - fed) : k.input.size() - fed;
        pending.append(k.input, fed, take);
        fed += take;
        for (;;) {
            size_t r0 = room();
            const char *ip = pending.data();
            size_t il = pending.size();
            char *op = buf.data();
            size_t ol = r0;
            size_t r = verov(cd, &ip, &il, &op, &ol);
            int e = errno;
            res.out.append(buf.data(), r0 - ol);
            size_t took = pending.size() - il;
            consumed += took;
            pending.erase(0, took);
            if (r != kErr) {
                res.irreversible += r;
                break;
            }
            if (e == E2BIG) {
                if (took == 0 && ol == r0) floor = r0 * 2;
                continue;
            }
            if (e == EINVAL && fed < k.input.size()) break;
            res.err = e;
            res.offset = consumed;
            failed = true;
            break;
        }
        if (!failed && fed == k.input.size() && !pending.empty()) {
            res.err = EINVAL;
            res.offset = consumed;
            failed = true;
        }
    }
    while (!failed) {
        size_t r0 = room();
        char *op = buf.data();
        size_t ol = r0;
        size_t r = verov(cd, nullptr, nullptr, &op, &ol);
        int e = errno;
        res.out.append(buf.data(), r0 - ol);
        if (r != kErr) {
            res.irreversible += r;
            break;
        }
        if (e != E2BIG) {
            res.err = e;
            res.offset = consumed;
            break;
        }
        if (ol == r0) floor = r0 * 2;
    }
    res.characters = ctx.characters;
    res.checksum = ctx.checksum;
    if (ctx.replacement_cd != verov_t(-1)) verov_close(ctx.replacement_cd);
    verov_close(cd);
    return res;
}

// Text from many scripts, with characters that most targets lack.
const char kText[] =
    "Plain ASCII, tabs\tand\nnewlines. Gr\xc3\xbc\xc3\x9f"
    "e, \xc3\xa9t\xc3\xa9, \xc5\x81\xc3\xb3"
    "d\xc5\xba, "
    "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac, \xd0\xa0\xd1\x83\xd1\x81\xd1\x81"
    "\xd0\xba\xd0\xb8\xd0\xb9, \xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa, \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a, "
    "\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80, \xe0\xb9\x84\xe0\xb8\x97"
    "\xe0\xb8\xa2, \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\x8b\xe3\x81\xaa\xe3\x82\xab\xe3\x83\x8a"
    "\xef\xbd\xb6\xef\xbe\x85, \xe4\xb8\xad\xe6\x96\x87, \xed\x95\x9c\xea\xb5\xad\xec\x96\xb4, "
    "\xe2\x82\xac \xe2\x80\x94 \xe2\x80\x9cquotes\xe2\x80\x9d, e\xcc\x81 (combining), "
    "\xf0\x9f\x98\x80 \xf0\xa0\x80\x8b +plus-minus- ~^`{}|\\ \x01\x7f\n";

// Converts TEXT (UTF-8) into ENCODING, dropping what it lacks.
std::string encode(const std::string &encoding, const std::string &text) {
    Case k{encoding, "UTF-8", kDiscard, text, 0};
    return convert(k).out;
}

std::vector<Case> cases() {
    std::vector<Case> v;
    std::string text = kText;
    std::string text3 = text + text + text;
    uint32_t seed = 1;
    unsigned variant = 0;
    static const unsigned kModes[] = {kFallbacks | kHooks, kDiscard | kSpanHooks, kHooks, kFallbacks | kSpanHooks, 0};
    for (const std::string &e : kestrel_test::encoding_names()) {
        unsigned mode = kModes[variant++ % 5];
        // Into the encoding, and back out of it with some bytes that no
        // encoding decodes the same way twice.
        v.push_back({e, "UTF-8", mode, text3, seed++});
        std::string encoded = encode(e, text);
        v.push_back({"UTF-16LE", e, kModes[variant++ % 5], encoded + "\xff\xfe\x80\x1b" + encoded, seed++});
        // One piece, ample room.
        v.push_back({"UTF-8", e, mode, encoded, 0});
    }
    // Stateful forms on both sides, and the process's own forms.
    for (const char *e : {"UTF-7", "SCSU", "BOCU-1", "UTF-16", "UTF-32", "wchar_t", "ISO-2022-JP", "GB18030"}) {
        std::string encoded = encode(e, text3);
        for (const char *t : {"UTF-7", "SCSU", "BOCU-1", "ISO-2022-JP", "UTF-16", "EUC-JP"})
            v.push_back({t, e, kModes[variant++ % 5], encoded, seed++});
    }
    return v;
}

TEST(Threads, ConversionsOnManyThreadsGiveTheSingleThreadedResults) {
    const std::vector<Case> all = cases();
    std::vector<Result> expected;
    for (const Case &k : all) expected.push_back(convert(k));
    // The cases are not trivial: most convert something, many fail on the
    // way, many run the fallbacks and hooks.
    size_t converted = 0, failed = 0, hooked = 0, replaced = 0;
    for (const Result &r : expected) {
        converted += !r.out.empty();
        failed += r.err > 0;
        hooked += r.characters > 0;
        replaced += r.irreversible > 0;
    }
    EXPECT_GT(converted, all.size() * 3 / 4);
    EXPECT_GT(hooked, all.size() / 2);
    EXPECT_GT(failed, 0u);
    EXPECT_GT(replaced, all.size() / 8);

    std::atomic<int> waiting{kThreads};
    std::vector<std::vector<size_t>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // All threads start converting at the same moment.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int round = 0; round < kRounds; round++)
                for (size_t i = 0; i < all.size(); i++) {
                    size_t c = (i + size_t(t) * all.size() / kThreads) % all.size();
                    // names and the listing are read on every thread too
                    if (verov_canonicalize(all[c].from.c_str()) == nullptr) mismatches[t].push_back(c);
                    if (!(convert(all[c]) == expected[c])) mismatches[t].push_back(c);
                }
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; t++)
        for (size_t c : mismatches[t])
            ADD_FAILURE() << "thread " << t << ": " << all[c].from << " -> " << all[c].to << " mode " << all[c].mode
                          << " differs from the single-threaded result";
}

TEST(Threads, ListingAndNamesOnManyThreads) {
    const std::vector<std::string> names = kestrel_test::encoding_names();
    std::vector<std::string> canonical;
    for (const std::string &n : names) canonical.push_back(verov_canonicalize(n.c_str()));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (int round = 0; round < 4; round++) {
                if (kestrel_test::encoding_names() != names) bad++;
                for (size_t i = 0; i < names.size(); i++)
                    if (canonical[i] != verov_canonicalize(names[i].c_str())) bad++;
            }
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
