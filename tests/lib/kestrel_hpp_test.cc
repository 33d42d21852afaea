// The C++ interface (include/kestrel.hpp), built in the tree's standard and
// again in C++17.  Results are checked against the C interface driven
// directly and against round trips; tests/install has the same header
// against Python's codecs from an installed tree.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "conversion.h"
#include "kestrel.hpp"

namespace {

using kestrel_test::convert_with_verov;
using namespace std::string_literals;

// Drives the converter class and the free functions through compile-time checks and small
// conversions whose output, error offsets and callback traffic are spelled out byte by byte.
// One-shot conversions come first and then streams, where feed appends to a caller's string and
// finish ends the input. Failures arrive as exceptions carrying a kind, a byte offset and
// sometimes a character, and failure_of turns them into values the tests can inspect. In both the
// constructor and kestrel::convert the target encoding comes before the source. Later tests
// install callables on a converter and check that it can be used again after one throws.
static_assert(!std::is_copy_constructible_v<kestrel::converter>);
static_assert(!std::is_copy_assignable_v<kestrel::converter>);
static_assert(std::is_nothrow_move_constructible_v<kestrel::converter>);
static_assert(std::is_nothrow_move_assignable_v<kestrel::converter>);
static_assert(std::is_base_of_v<std::system_error, kestrel::conversion_error>);

// "Grüß€ 😀 あ\0z" in UTF-8, with a NUL inside.
const std::string kText = "Gr\xc3\xbc\xc3\x9f\xe2\x82\xac \xf0\x9f\x98\x80 \xe3\x81\x82\0z"s;

// Runs f and hands back a copy of the conversion_error it throws, so the caller can check its
// fields outside the handler. An exception of another type passes through and fails the test.
template <class F>
kestrel::conversion_error failure_of(F f) {
    try {
        f();
    } catch (const kestrel::conversion_error &e) {
        return e;
    }
    ADD_FAILURE() << "no conversion_error";
    // ADD_FAILURE does not stop the test, so a placeholder is still needed; its offset of
    // size_t(-1) matches no expected offset.
    return kestrel::conversion_error(kestrel::errc::undecodable, size_t(-1));
}

TEST(Cxx, ConvertKeepsEmbeddedNuls) {
    // Each of these targets can represent all of kText, which is what makes the exact round trip
    // below possible.
    for (const char *to : {"UTF-16LE", "UTF-32BE", "UTF-7", "GB18030", "UTF-16"}) {
        std::string out = kestrel::convert(to, "UTF-8", kText);
        EXPECT_EQ(out, convert_with_verov(kText, to, "UTF-8")) << to;
        EXPECT_EQ(kestrel::convert("UTF-8", to, out), kText) << to;
        kestrel::converter c(to, "UTF-8");
        EXPECT_EQ(c.convert(kText), out) << to;
    }
    EXPECT_EQ(kestrel::convert("UTF-8", "UTF-16LE", ""), "");
    // Without the byte order mark only the big-endian code unit is left, 00 61.
    EXPECT_EQ(kestrel::convert("UTF-16", "UTF-8", "a", kestrel::flags::no_bom), "\0a"s);
    // The sharp s becomes two letters and the em dash one hyphen, so two characters give three
    // bytes.
    EXPECT_EQ(kestrel::convert("ASCII", "UTF-8", "\xc3\x9f\xe2\x80\x94", kestrel::flags::transliterate), "ss-");
}

TEST(Cxx, FailuresCarryKindAndOffset) {
    // Offsets count bytes of the input, not characters: in "a\0b" plus the euro sign the failure
    // is at 3, with the NUL counted. The character is 0 unless decoding succeeded and only
    // encoding failed. The first input is joined from two literals because "\xffcd" would be read
    // as one long hex escape.
    struct Case {
        std::string in;
        const char *to;
        kestrel::errc kind;
        size_t offset;
        char32_t character;
    } cases[] = {
        {"ab\xff"s + "cd", "UTF-16LE", kestrel::errc::undecodable, 2, 0},
        {"\xff", "UTF-16LE", kestrel::errc::undecodable, 0, 0},
        {"ab\xe2\x82", "UTF-16LE", kestrel::errc::incomplete, 2, 0},
        {"a\0b\xe2\x82\xac"s, "ISO-8859-1", kestrel::errc::unencodable, 3, 0x20AC},
        {"\xe3\x81\x82\xe2\x82\xac", "ISO-2022-JP", kestrel::errc::unencodable, 3, 0x20AC},
    };
    for (const Case &c : cases) {
        kestrel::conversion_error e = failure_of([&] { kestrel::convert(c.to, "UTF-8", c.in); });
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.offset(), c.offset);
        EXPECT_EQ(e.character(), c.character);
        EXPECT_EQ(e.code(), c.kind);
        EXPECT_STREQ(e.code().category().name(), "kestrel");
        EXPECT_NE(std::string(e.what()).find("at byte " + std::to_string(c.offset)), std::string::npos);
        // The same through a converter.
        kestrel::converter conv(c.to, "UTF-8");
        kestrel::conversion_error e2 = failure_of([&] { conv.convert(c.in); });
        EXPECT_EQ(e2.kind(), c.kind);
        EXPECT_EQ(e2.offset(), c.offset);
        EXPECT_EQ(e2.character(), c.character);
    }
    // The kinds map to the portable conditions.
    EXPECT_EQ(make_error_code(kestrel::errc::undecodable), std::errc::illegal_byte_sequence);
    EXPECT_EQ(make_error_code(kestrel::errc::unencodable), std::errc::illegal_byte_sequence);
    // Input that merely stops too early gets a different condition from input that is wrong, so
    // portable code can tell the two apart.
    EXPECT_EQ(make_error_code(kestrel::errc::incomplete), std::errc::invalid_argument);
}

TEST(Cxx, UnsupportedConversions) {
    // The unary plus turns each lambda into a plain function pointer; two lambdas have distinct
    // types and could not share one braced list.
    for (auto f :
         {+[] { kestrel::converter c("UTF-8", "NO-SUCH"); }, +[] { kestrel::convert("NO-SUCH", "UTF-8", "x"); }}) {
        // The conversion_error handler has to come first: the type derives from std::system_error,
        // so the later handler would otherwise accept it unnoticed.
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const kestrel::conversion_error &) {
            ADD_FAILURE() << "a conversion_error";
        } catch (const std::system_error &e) {
            EXPECT_EQ(e.code(), kestrel::errc::unsupported);
            EXPECT_NE(std::string(e.what()).find("NO-SUCH"), std::string::npos);
        }
    }
}

TEST(Cxx, MovesOwnTheDescriptor) {
    kestrel::converter a("UTF-16BE", "UTF-8");
    // Saved before the move, so that the new owner can be shown to hold the same descriptor and
    // not a reopened one.
    verov_t cd = a.native_handle();
    kestrel::converter b(std::move(a));
    EXPECT_EQ(b.native_handle(), cd);
    EXPECT_EQ(a.native_handle(), nullptr);  // NOLINT: moved from on purpose
    EXPECT_THROW(a.convert("x"), std::logic_error);
    kestrel::converter c("UTF-8", "UTF-8");
    // The assignment replaces a UTF-8 to UTF-8 converter, so the big-endian output below proves
    // that the conversion came along from b.
    c = std::move(b);
    EXPECT_EQ(c.convert("hi"), "\0h\0i"s);
    std::vector<kestrel::converter> v;
    // Growing without a reserve makes the vector relocate its elements, which moves converters
    // already in use.
    for (int i = 0; i < 20; i++) v.emplace_back("UTF-32LE", "UTF-8");
    for (auto &x : v) EXPECT_EQ(x.convert("a"), "a\0\0\0"s);
}

TEST(Cxx, FeedingInPiecesIsConvertingWhole) {
    const std::string sjis = kestrel::convert("SHIFT_JIS", "UTF-8", "a\xe3\x81\x82\xe3\x81\x84z");
    struct Case {
        std::string in;
        const char *to, *from;
    } cases[] = {{kText, "UTF-16", "UTF-8"},
                 {kestrel::convert("UTF-7", "UTF-8", kText), "UTF-8", "UTF-7"},
                 {kestrel::convert("ISO-2022-JP", "UTF-8", "a\xe3\x81\x82\xe3\x81\x84z"), "UTF-8", "ISO-2022-JP"},
                 {sjis, "EUC-JP", "SHIFT_JIS"},
                 {kestrel::convert("UNICODE-ESCAPE", "UTF-8", kText), "UTF-8", "UNICODE-ESCAPE"}};
    for (const Case &c : cases) {
        kestrel::converter whole(c.to, c.from);
        const std::string want = whole.convert(c.in);
        // Step 1 cuts inside each multibyte sequence and escape, while the last step feeds the
        // whole input at once.
        for (size_t step = 1; step <= c.in.size(); step++) {
            kestrel::converter conv(c.to, c.from);
            std::string out;
            // substr shortens the last piece by itself, and at stays below the size, so it cannot
            // throw.
            for (size_t at = 0; at < c.in.size(); at += step) conv.feed(std::string_view(c.in).substr(at, step), out);
            conv.finish(out);
            EXPECT_EQ(out, want) << c.from << " in pieces of " << step;
            // A second stream on the same converter starts afresh.
            EXPECT_EQ(conv.feed(c.in) + conv.finish(), want);
        }
    }
}

TEST(Cxx, StreamFailuresCountFromTheStartOfTheStream) {
    kestrel::converter conv("ISO-8859-1", "UTF-8");
    std::string out;
    conv.feed("abc\xc3", out);
    conv.feed("\xa9xyz", out);
    kestrel::conversion_error e = failure_of([&] { conv.feed("12\xe2\x82\xac", out); });
    EXPECT_EQ(e.kind(), kestrel::errc::unencodable);
    // The two earlier pieces are 4 bytes each and "12" adds 2, so the euro sign starts at 10.
    EXPECT_EQ(e.offset(), 10u);
    // Text converted before the failure stays in out, including the "12" from the call that threw.
    // The e acute was split between two pieces and still comes out as one byte.
    EXPECT_EQ(out, "abc\xe9xyz12");
    // The converter was reset: a new stream.
    out.clear();
    conv.feed("q\xe2", out);
    e = failure_of([&] { conv.finish(out); });
    EXPECT_EQ(e.kind(), kestrel::errc::incomplete);
    // The q is byte 0, so the unfinished sequence starts at 1; the count began again after the
    // earlier failure.
    EXPECT_EQ(e.offset(), 1u);
    EXPECT_EQ(out, "q");
    out.clear();
    conv.feed("\xe9", out);
    // The failure belongs to the byte held from the previous piece, so it is reported at 0, before
    // the 0xff is reached.
    e = failure_of([&] { conv.feed("zz\xff", out); });
    EXPECT_EQ(e.kind(), kestrel::errc::undecodable);
    EXPECT_EQ(e.offset(), 0u);  // "\xe9" followed by "z" is no character
}

TEST(Cxx, ACharacterHeldBackToTheEndOfAStream) {
    // ISCII holds the last consonant back until the stream ends.
    kestrel::converter conv("ASCII", "ISCII-DEVANAGARI");
    std::string out;
    conv.feed("a\xb3", out);
    kestrel::conversion_error e = failure_of([&] { conv.finish(out); });
    EXPECT_EQ(e.kind(), kestrel::errc::unencodable);
    // Both bytes have been consumed by the time the held consonant is written, so the offset is
    // the end of the stream, not the consonant's own position at 1.
    EXPECT_EQ(e.offset(), 2u);
    EXPECT_EQ(e.character(), U'\u0915');
    EXPECT_EQ(out, "a");
    conv.on_unencodable([](char32_t) { return std::string("?"); });
    EXPECT_EQ(conv.convert("a\xb3"), "a?");
}

TEST(Cxx, CallablesReplaceAndSee) {
    kestrel::converter conv("ASCII", "UTF-8");
    std::vector<std::string> undecodable;
    conv.on_undecodable([&](std::string_view b) {
        undecodable.emplace_back(b);
        return std::u32string(U"?");
    });
    conv.on_unencodable([](char32_t c) { return "<U+" + std::to_string(unsigned(c)) + ">"; });
    std::u32string seen;
    conv.on_char([&](char32_t c) { seen += c; });
    // The number is decimal because std::to_string makes it: U+00E9 is 233. The two bytes of the
    // cut-off sequence at the end reach the callable together and give one question mark.
    EXPECT_EQ(conv.convert("a\xff\xc3\xa9z\xe2\x82"), "a?<U+233>z?");
    EXPECT_EQ(undecodable, (std::vector<std::string>{"\xff", "\xe2\x82"}));
    // The hook sees characters decoded from the input, even one the target cannot encode, but not
    // the replacements for undecodable bytes.
    EXPECT_EQ(seen, U"a\u00e9z");
    // One each for the 0xff, the e acute and the cut-off sequence.
    EXPECT_EQ(conv.irreversible(), 3u);
    // Runs take the place of single characters.
    std::u32string runs;
    conv.on_chars([&](std::u32string_view s) { runs += s; });
    seen.clear();
    conv.convert("hello \xc3\xa9");
    EXPECT_EQ(runs, U"hello \u00e9");
    EXPECT_EQ(seen, U"");
    // Discarding drops what no callable replaces.
    kestrel::converter drop("ASCII", "UTF-8");
    drop.discard();
    EXPECT_EQ(drop.convert("a\xff\xc3\xa9z\xe2\x82"), "az");
    // Dropped input counts as irreversible just as replaced input does.
    EXPECT_EQ(drop.irreversible(), 3u);
}

TEST(Cxx, ExceptionsFromCallablesComeBackAfterVerov) {
    struct Mine : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    kestrel::converter a("ASCII", "UTF-8");
    // The return type is spelled out because a body that only throws would be deduced as void.
    a.on_unencodable([](char32_t) -> std::string { throw Mine("unencodable"); });
    EXPECT_THROW(a.convert("x\xc3\xa9y"), Mine);
    EXPECT_EQ(a.convert("plain"), "plain");  // usable again
    kestrel::converter b("UTF-16LE", "UTF-8");
    b.on_undecodable([](std::string_view) -> std::u32string { throw Mine("undecodable"); });
    std::string out;
    EXPECT_THROW(b.feed("x\xff", out), Mine);
    EXPECT_THROW(b.convert("\xe2\x82"), Mine);  // at the end of the stream too
    kestrel::converter c("UTF-16LE", "UTF-8");
    int calls = 0;
    c.on_char([&](char32_t) {
        calls++;
        throw Mine("hook");
    });
    EXPECT_THROW(c.convert("abc"), Mine);
    // The first exception ends the conversion, so the hook is not called for b or c.
    EXPECT_EQ(calls, 1);
    // Removing the hook is necessary here, as it would throw again on the next character.
    c.on_char(nullptr);
    EXPECT_EQ(c.convert("ok"), "o\0k\0"s);
}

TEST(Cxx, EncodingsAndNames) {
    unsigned count = 0;
    // The callback has no captures so that it converts to a C function pointer; the counter
    // travels through the void pointer instead.
    kestrellist(
        [](unsigned, const char *const *, void *n) {
            ++*static_cast<unsigned *>(n);
            return 0;
        },
        &count);
    std::vector<kestrel::encoding> all = kestrel::encodings();
    ASSERT_EQ(all.size(), count);
    size_t names = 0;
    for (const kestrel::encoding &e : all) {
        EXPECT_EQ(e.name(), e.names().front());
        for (std::string_view n : e.names()) {
            EXPECT_EQ(kestrel::lookup(n), e.name()) << n;
            names++;
        }
        EXPECT_EQ(kestrel::aliases(e.name()).size(), e.names().size());
    }
    // Holds only if at least one encoding has a name besides its first.
    EXPECT_GT(names, all.size());
    EXPECT_EQ(kestrel::lookup("latin1"), "ISO-8859-1");
    EXPECT_FALSE(kestrel::lookup("bogus").has_value());
    EXPECT_TRUE(kestrel::aliases("bogus").empty());
    std::vector<std::string> utf8(kestrel::aliases("utf8").begin(), kestrel::aliases("utf8").end());
    ASSERT_FALSE(utf8.empty());
    EXPECT_EQ(utf8[0], "UTF-8");
    auto bom = kestrel::detect_bom("\xef\xbb\xbfhi");
    ASSERT_TRUE(bom.has_value());
    EXPECT_EQ(bom->encoding, "UTF-8");
    EXPECT_EQ(bom->length, 3u);
    EXPECT_FALSE(kestrel::detect_bom("hi").has_value());
}

}  // namespace
