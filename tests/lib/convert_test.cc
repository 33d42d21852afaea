// kestrel_convert where Python cannot reach it (tests/oracle/convert_test.py
// has the outputs and failures against Python's codecs): allocation
// failures, the "wchar_t" forms, arguments, output that outgrows its first
// buffer; and the name and byte-order mark functions.
//
// The test is linked with --wrap for malloc, calloc and realloc, so that an
// allocation can be made to fail from inside the library.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "conversion.h"
#include "kestrel.h"

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
}

namespace {

// Allocations left before one fails; negative: none fails.
long g_allocations_left = -1;
long g_allocations = 0;

bool allocation_fails() {
    g_allocations++;
    if (g_allocations_left < 0) return false;
    if (g_allocations_left == 0) return true;
    g_allocations_left--;
    return false;
}

}  // namespace

extern "C" {
void *__wrap_malloc(size_t n) { return allocation_fails() ? nullptr : __real_malloc(n); }
void *__wrap_calloc(size_t n, size_t m) { return allocation_fails() ? nullptr : __real_calloc(n, m); }
void *__wrap_realloc(void *p, size_t n) { return allocation_fails() ? nullptr : __real_realloc(p, n); }
}

namespace {

using kestrel_test::convert_with_verov;
using kestrel_test::Descriptor;

struct Result {
    size_t result;
    int err;
    std::string out;  // empty when there was none
    bool has_out;
    kestrel_failure failure;
};

Result convert(const std::string &in, const char *to, const char *from, unsigned flags = 0,
               const verov_fallbacks *fb = nullptr) {
    Result r{};
    char *out = reinterpret_cast<char *>(1);
    size_t outlen = 99;
    errno = 0;
    r.result = kestrel_convert(to, from, in.data(), in.size(), &out, &outlen, flags, fb, &r.failure);
    r.err = r.result == size_t(-1) ? errno : 0;
    r.has_out = out != nullptr;
    if (out) {
        r.out.assign(out, outlen);
        EXPECT_EQ(std::memcmp(out + outlen, "\0\0\0\0", 4), 0);
        std::free(out);
    } else {
        EXPECT_EQ(outlen, 0u);
    }
    return r;
}

std::string utf32(const std::u32string &s) {
    return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 4);
}

TEST(Convert, EveryAllocationThatFailsIsEnomemAndLeaksNothing) {
    // Large enough that the output outgrows its first buffer; a replaced
    // incomplete end needs a descriptor of its own as well.
    std::string text;
    for (int i = 0; i < 2000; i++) text += "abcdefgh\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    text += "\xe2\x82";
    verov_fallbacks fb{};
    fb.mb_to_uc_fallback = [](const char *, size_t, void (*write)(const unsigned *, size_t, void *), void *arg,
                              void *) {
        static const unsigned kQuestion[] = {'?'};
        write(kQuestion, 1, arg);
    };
    Result whole = convert(text, "UTF-32LE", "UTF-8", 0, &fb);
    ASSERT_EQ(whole.err, 0);
    int failed = 0;
    for (long n = 0;; n++) {
        g_allocations = 0;
        g_allocations_left = n;
        Result r = convert(text, "UTF-32LE", "UTF-8", 0, &fb);
        g_allocations_left = -1;
        if (r.err == 0) {
            EXPECT_EQ(r.out, whole.out);
            break;
        }
        failed++;
        EXPECT_EQ(r.err, ENOMEM) << "allocation " << n;
        EXPECT_FALSE(r.has_out) << "allocation " << n;
        EXPECT_EQ(r.failure.kind, KESTREL_FAILURE_NONE);
        ASSERT_LT(n, 100);
    }
    // The descriptor, the first output buffer, its growth, the descriptor
    // for the replacement.
    EXPECT_GE(failed, 4);
}

TEST(Convert, OutputOfAnySizeMatchesVerov) {
    for (size_t n : {0, 1, 100, 5000, 1 << 20}) {
        for (const char *to : {"UTF-32BE", "UTF-16", "UTF-7", "ISO-2022-JP", "UNICODE-ESCAPE"}) {
            const bool jp = std::strcmp(to, "ISO-2022-JP") == 0;
            std::string text;
            for (size_t i = 0; text.size() < n; i++) text += i % 7 ? "x" : jp ? "\xe3\x81\x82" : "\xf0\x9f\x98\x80";
            Result r = convert(text, to, "UTF-8");
            ASSERT_EQ(r.err, 0) << to << " " << n;
            EXPECT_EQ(r.out, convert_with_verov(text, to, "UTF-8")) << to << " " << n;
        }
    }
}

TEST(Convert, WideCharacters) {
    // From wchar_t: a code the target lacks, and a unit that is no character.
    Result r = convert(utf32(U"ab\u20ac"), "ISO-8859-1", "wchar_t");
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.failure.kind, KESTREL_FAILURE_UNENCODABLE);
    EXPECT_EQ(r.failure.offset, 8u);
    EXPECT_EQ(r.failure.code, 0x20ACu);
    EXPECT_EQ(r.out, "ab");
    std::string bad = utf32(U"ab");
    unsigned int surrogate = 0xD800;
    bad.append(reinterpret_cast<const char *>(&surrogate), 4);
    r = convert(bad, "UTF-8", "wchar_t");
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.failure.kind, KESTREL_FAILURE_UNDECODABLE);
    EXPECT_EQ(r.failure.offset, 8u);
    EXPECT_EQ(r.out, "ab");
    // To wchar_t, an incomplete end goes to mb_to_wc_fallback.
    verov_fallbacks fb{};
    fb.mb_to_wc_fallback = [](const char *in, size_t n, void (*write)(const wchar_t *, size_t, void *), void *arg,
                              void *) {
        wchar_t w[2] = {L'<', wchar_t(0x2000 + n + (in[0] & 0xFF))};
        write(w, 2, arg);
    };
    r = convert("a\xe2\x82", "wchar_t", "UTF-8", 0, &fb);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.result, 1u);
    std::wstring want = {L'a', L'<', wchar_t(0x2000 + 2 + 0xE2)};
    EXPECT_EQ(r.out, std::string(reinterpret_cast<const char *>(want.data()), want.size() * sizeof(wchar_t)));
}

TEST(Convert, ACharacterHeldBackToTheEnd) {
    // ISCII holds a consonant back to see whether a nukta follows; the last
    // one comes out at the flush, where ASCII cannot take it.
    Result r = convert("a\xb3", "ASCII", "ISCII-DEVANAGARI");
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.failure.kind, KESTREL_FAILURE_UNENCODABLE);
    EXPECT_EQ(r.failure.offset, 2u);
    EXPECT_EQ(r.failure.code, 0x915u);
    EXPECT_EQ(r.out, "a");
    r = convert("a\xb3", "ASCII", "ISCII-DEVANAGARI", KESTREL_CONVERT_DISCARD);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(r.out, "a");
    // Into a stateful target, the output still ends in ASCII.
    r = convert("\xb3\xb3", "ISO-2022-JP", "ISCII-DEVANAGARI");
    EXPECT_EQ(r.failure.kind, KESTREL_FAILURE_UNENCODABLE);
    EXPECT_EQ(r.out, "");
}

// The flag turns on what //TRANSLIT does: the same output and count as the
// suffix through verov, a character without a transliteration failing where
// it stands, and a normalization form of TOCODE kept.
TEST(Convert, Transliterates) {
    const std::string text = "caf\xc3\xa9 \xe2\x82\xac"
                             "5 \xef\xac\x81n \xe2\x80\x9cq\xe2\x80\x9d e\xcc\x81";
    Result r = convert(text, "ASCII", "UTF-8", KESTREL_CONVERT_TRANSLITERATE);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.out, convert_with_verov(text, "ASCII//TRANSLIT", "UTF-8"));
    EXPECT_EQ(r.out, "cafe EUR5 fin \"q\" e");
    EXPECT_EQ(r.result, 6u);  // é, €, ﬁ, the two quotes, the decomposed é
    // Into Latin-1 the decomposed é composes.
    r = convert(text, "ISO-8859-1", "UTF-8", KESTREL_CONVERT_TRANSLITERATE);
    EXPECT_EQ(r.out, convert_with_verov(text, "ISO-8859-1//TRANSLIT", "UTF-8"));
    // No transliteration of a CJK ideograph into ASCII: it fails at its
    // offset, with the text before it written.
    r = convert("ab\xe4\xb8\xad"
                "c",
                "ASCII", "UTF-8", KESTREL_CONVERT_TRANSLITERATE);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.failure.kind, KESTREL_FAILURE_UNENCODABLE);
    EXPECT_EQ(r.failure.offset, 2u);
    EXPECT_EQ(r.failure.code, 0x4E2Du);
    EXPECT_EQ(r.out, "ab");
    r = convert("ab\xe4\xb8\xad"
                "c",
                "ASCII", "UTF-8", KESTREL_CONVERT_TRANSLITERATE | KESTREL_CONVERT_DISCARD);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.out, "abc");
    // With //NFD, the transliteration and the form together.
    r = convert("\xc3\xa9\xe2\x84\xa2", "UTF-16LE//NFD", "UTF-8", KESTREL_CONVERT_TRANSLITERATE);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.out, convert_with_verov("\xc3\xa9\xe2\x84\xa2", "UTF-16LE//NFD//TRANSLIT", "UTF-8"));
    EXPECT_EQ(r.out, std::string("e\0\x01\x03\x22\x21", 6));
}

TEST(Convert, Arguments) {
    char *out = nullptr;
    size_t outlen = 0;
    kestrel_failure f;
    auto rejected = [&](size_t r) {
        EXPECT_EQ(r, size_t(-1));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(out, nullptr);
    };
    rejected(kestrel_convert(nullptr, "UTF-8", "a", 1, &out, &outlen, 0, nullptr, &f));
    rejected(kestrel_convert("UTF-8", nullptr, "a", 1, &out, &outlen, 0, nullptr, &f));
    rejected(kestrel_convert("UTF-8", "UTF-8", nullptr, 1, &out, &outlen, 0, nullptr, &f));
    rejected(kestrel_convert("UTF-8", "UTF-8", "a", 1, &out, &outlen, 0x80, nullptr, &f));
    EXPECT_EQ(kestrel_convert("UTF-8", "UTF-8", "a", 1, nullptr, &outlen, 0, nullptr, &f), size_t(-1));
    EXPECT_EQ(kestrel_convert("UTF-8", "UTF-8", "a", 1, &out, nullptr, 0, nullptr, &f), size_t(-1));
    // No input at all, and no failure record.
    ASSERT_EQ(kestrel_convert("UTF-16LE", "UTF-8", nullptr, 0, &out, &outlen, 0, nullptr, nullptr), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(outlen, 0u);
    std::free(out);
    EXPECT_EQ(kestrel_convert("ASCII", "UTF-8", "\xc3\xa9", 2, &out, &outlen, 0, nullptr, nullptr), size_t(-1));
    EXPECT_EQ(errno, EILSEQ);
    std::free(out);
}

// ---------------------------------------------------------------------------
// Names.

TEST(Names, LookupGivesTheCanonicalNameOrNull) {
    std::set<std::string> listed;
    kestrellist(
        [](unsigned n, const char *const *names, void *data) {
            auto *seen = static_cast<std::set<std::string> *>(data);
            for (unsigned i = 0; i < n; i++) {
                EXPECT_STREQ(kestrel_lookup(names[i]), names[0]) << names[i];
                // The listing's own arrays, in full.
                const char *const *all = kestrel_aliases(names[i]);
                EXPECT_NE(all, nullptr);
                for (unsigned j = 0; all && j < n; j++) EXPECT_STREQ(all[j], names[j]);
                if (all) {
                    EXPECT_EQ(all[n], nullptr);
                }
            }
            seen->insert(names[0]);
            return 0;
        },
        &listed);
    EXPECT_GT(listed.size(), 300u);
    EXPECT_STREQ(kestrel_lookup("utf8"), "UTF-8");
    EXPECT_STREQ(kestrel_lookup("Latin-1"), "ISO-8859-1");
    EXPECT_STREQ(kestrel_lookup("wchar_t"), "WCHAR_T");
    EXPECT_STREQ(kestrel_aliases("WCHAR_T")[0], "WCHAR_T");
    EXPECT_STREQ(kestrel_lookup(""), kestrel_lookup("char"));  // as verov_open reads it
    for (const char *bogus : {"bogus", "-", "UTF-9", "//IGNORE"}) {
        EXPECT_EQ(kestrel_lookup(bogus), nullptr) << bogus;
        EXPECT_EQ(kestrel_aliases(bogus), nullptr) << bogus;
    }
    EXPECT_EQ(kestrel_lookup(nullptr), nullptr);
    // verov_canonicalize keeps its promise of never returning null.
    EXPECT_STREQ(verov_canonicalize("bogus"), "bogus");
}

TEST(Names, CharIsTheLocalesEncoding) {
    const char *saved = std::setlocale(LC_CTYPE, nullptr);
    std::string restore = saved ? saved : "C";
    std::setlocale(LC_CTYPE, "C");
    EXPECT_STREQ(kestrel_lookup("char"), "ASCII");
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_STREQ(kestrel_lookup("char"), "UTF-8");
        EXPECT_STREQ(kestrel_aliases("char")[0], "UTF-8");
    }
    std::setlocale(LC_CTYPE, restore.c_str());
}

TEST(ByteOrderMark, Detected) {
    struct Case {
        std::string bytes;
        const char *encoding;
        size_t length;
    } cases[] = {
        {"\xEF\xBB\xBFx", "UTF-8", 3},
        {"\xFE\xFF\0x", "UTF-16BE", 2},
        {std::string("\xFF\xFEx\0", 4), "UTF-16LE", 2},
        {std::string("\xFF\xFE\0\0", 4), "UTF-32LE", 4},
        {std::string("\xFF\xFE\0", 3), "UTF-16LE", 2},
        {std::string("\0\0\xFE\xFF", 4), "UTF-32BE", 4},
        {"\x84\x31\x95\x33x", "GB18030", 4},
        {"\x0E\xFE\xFFx", "SCSU", 3},
        {"\xFB\xEE\x28x", "BOCU-1", 3},
        {"+/v8-x", "UTF-7", 5},
        {"+/v8", nullptr, 0},
        {"\xEF\xBB", nullptr, 0},
        {std::string("\0\0\xFE", 3), nullptr, 0},
        {"", nullptr, 0},
        {"plain", nullptr, 0},
    };
    for (const Case &c : cases) {
        size_t len = 99;
        const char *e = kestrel_detect_bom(c.bytes.data(), c.bytes.size(), &len);
        if (c.encoding) {
            EXPECT_STREQ(e, c.encoding);
            // A name of the registry, and the rest converts from it.
            EXPECT_STREQ(kestrel_lookup(e), c.encoding);
        } else {
            EXPECT_EQ(e, nullptr);
        }
        EXPECT_EQ(len, c.length);
    }
    EXPECT_EQ(kestrel_detect_bom(nullptr, 4, nullptr), nullptr);
    // The text after the mark, converted from the name returned, has no
    // U+FEFF left.
    std::string text = "\xFF\xFE" + std::string("h\0i\0", 4);
    size_t len;
    const char *e = kestrel_detect_bom(text.data(), text.size(), &len);
    Result r = convert(text.substr(len), "UTF-8", e);
    EXPECT_EQ(r.out, "hi");
}

}  // namespace
