// The AUTO source through verov(): marks split across the first calls,
// UTF-8 against 8-bit text, ASCII before the block that decides, resets,
// the KESTREL_GET_DETECTED query, and, once decided, the very behaviour of
// the encoding chosen (results, errno, pointers, output) on the same calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "conversion.h"
#include "detect/detector.h"
#include "kestrel.h"

using kestrel_test::Descriptor;
using kestrel_test::kErr;

namespace {

// `utf8` converted to `to` by the library.
std::string encode(const std::string &utf8, const char *to) {
    Descriptor cd(to, "UTF-8");
    std::string out(utf8.size() * 4 + 16, '\0');
    const char *in = utf8.data();
    size_t inleft = utf8.size();
    char *o = out.data();
    size_t outleft = out.size();
    EXPECT_NE(verov(cd, &in, &inleft, &o, &outleft), kErr) << to;
    verov(cd, nullptr, nullptr, &o, &outleft);
    out.resize(out.size() - outleft);
    return out;
}

const char *detected(verov_t cd) {
    const char *name = "(not set)";
    EXPECT_EQ(kestrelctl(cd, KESTREL_GET_DETECTED, &name), 0);
    return name;
}

// Converts `input` handed over in the pieces that `cuts` delimit, as a
// program streaming blocks does: what a call leaves unconsumed with EINVAL
// is handed again with the next piece; then a flush.  Returns the output,
// or "<errno N at K>" for another failure.
std::string stream(verov_t cd, const std::string &input, const std::vector<size_t> &cuts, const char **chosen) {
    std::string out, pending;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(input.size());
    for (size_t end : ends) {
        pending += input.substr(from, end - from);
        from = end;
        const char *in = pending.data();
        size_t inleft = pending.size();
        char buf[8192];
        char *o = buf;
        size_t outleft = sizeof buf;
        size_t r = verov(cd, &in, &inleft, &o, &outleft);
        out.append(buf, o - buf);
        if (r == kErr && errno != EINVAL) return "<errno " + std::to_string(errno) + ">";
        pending.erase(0, pending.size() - inleft);
    }
    *chosen = detected(cd);
    if (!pending.empty()) return out + "<incomplete " + std::to_string(pending.size()) + ">";
    char buf[64];
    char *o = buf;
    size_t outleft = sizeof buf;
    EXPECT_NE(verov(cd, nullptr, nullptr, &o, &outleft), kErr);
    return out + std::string(buf, o - buf);
}

struct MarkCase {
    const char *mark;
    size_t len;
    const char *form;
};
const MarkCase kMarks[] = {
    {"\xEF\xBB\xBF", 3, "UTF-8"}, {"\xFF\xFE\x00\x00", 4, "UTF-32LE"}, {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
    {"\xFF\xFE", 2, "UTF-16LE"},  {"\xFE\xFF", 2, "UTF-16BE"},
};

TEST(AutoSource, EveryMarkSplitAtEveryByteAcrossTheFirstCalls) {
    const std::string text = "Grüße, мир, 世界 😀\n";
    for (const MarkCase &m : kMarks) {
        const std::string input = std::string(m.mark, m.len) + encode(text, m.form);
        for (size_t first = 0; first <= m.len + 2; first++)
            for (size_t second = first; second <= m.len + 4 && second <= input.size(); second++) {
                Descriptor cd("UTF-8", "AUTO");
                const char *chosen = nullptr;
                EXPECT_EQ(stream(cd, input, {first, second}, &chosen), text) << m.form << " " << first << " " << second;
                EXPECT_STREQ(chosen, m.form) << first << " " << second;
            }
    }
}

// A mark cut off by the end of a call is incomplete input: nothing
// consumed, nothing written, EINVAL; the query still undecided.
TEST(AutoSource, APartialMarkIsIncompleteInput) {
    for (const MarkCase &m : kMarks)
        for (size_t k = 1; k < m.len; k++) {
            Descriptor cd("UTF-8", "AUTO");
            std::string in(m.mark, k);
            kestrel_test::Step s = kestrel_test::step(cd, &in, 64);
            EXPECT_EQ(s.result, kErr) << m.form << " " << k;
            EXPECT_EQ(s.err, EINVAL);
            EXPECT_EQ(s.consumed, 0u);
            EXPECT_EQ(s.out, "");
            EXPECT_EQ(detected(cd), nullptr);
        }
}

TEST(AutoSource, Utf8AgainstEightBitText) {
    struct Case {
        std::string input;
        std::string text;
        const char *form;  // what it is taken for
    } cases[] = {
        {"Grüße aus Köln, schöne Grüße\n", "Grüße aus Köln, schöne Grüße\n", "UTF-8"},
        {"Gr\xFC\xDF"
         "e aus K\xF6ln, sch\xF6ne Gr\xFC\xDF"
         "e, f\xFCr alle\n",
         "Grüße aus Köln, schöne Grüße, für alle\n", nullptr},
        {"\x93quoted\x94 caf\xE9\n", "“quoted” café\n", "CP1252"},
    };
    for (const Case &c : cases) {
        Descriptor cd("UTF-8", "AUTO");
        const char *chosen = nullptr;
        EXPECT_EQ(stream(cd, c.input, {}, &chosen), c.text);
        ASSERT_NE(chosen, nullptr);
        if (c.form) {
            EXPECT_STREQ(chosen, c.form);
        }
        if (c.form == nullptr || std::strcmp(c.form, "UTF-8") != 0) {
            EXPECT_STRNE(chosen, "UTF-8");
        }
    }
}

TEST(AutoSource, AsciiBlocksThenTheBlockThatDecides) {
    std::string ascii;
    for (int i = 0; i < 50; i++) ascii += std::string(4095, 'a' + i % 26) + "\n";
    const std::string tail =
        "Каждое лето я проводил в деревне у бабушки, в старом деревянном доме на берегу реки. Утром мы "
        "вставали рано, пили чай с молоком и свежим хлебом, а потом шли в лес за грибами и ягодами.\n";
    for (const char *form : {"UTF-8", "KOI8-R", "CP1251"}) {
        if (std::strcmp(form, "UTF-8") != 0 && !kestrel::detect::detector_present()) continue;
        std::string input = ascii + encode(tail, form);
        Descriptor cd("UTF-16LE", "AUTO");
        std::string out;
        const char *in = input.data();
        size_t inleft = input.size();
        while (inleft > 0) {
            size_t take = inleft < 4096 ? inleft : 4096;
            size_t left = take;
            std::string buf(4 * 4096, '\0');
            char *o = buf.data();
            size_t outleft = buf.size();
            ASSERT_NE(verov(cd, &in, &left, &o, &outleft), kErr) << form;
            ASSERT_EQ(left, 0u);
            inleft -= take;
            out.append(buf.data(), o - buf.data());
            if (inleft > tail.size() * 2) {
                EXPECT_EQ(detected(cd), nullptr) << form << " undecided while ASCII";
            }
        }
        const char *chosen = detected(cd);
        ASSERT_NE(chosen, nullptr) << form;
        if (std::strcmp(form, "UTF-8") == 0) {
            EXPECT_STREQ(chosen, "UTF-8");
        }
        EXPECT_EQ(out, encode(ascii + tail, "UTF-16LE")) << form << " taken for " << chosen;
    }
}

// After the start of the input, zero bytes are NULs and a mark is a
// character.
TEST(AutoSource, MarksAndPatternsCountAtTheStartOnly) {
    Descriptor cd("UTF-8", "AUTO");
    const char *chosen = nullptr;
    std::string input = "start\n" + std::string("H\0i\0", 4) + "\xEF\xBB\xBF" + "é";
    EXPECT_EQ(stream(cd, input, {6, 10}, &chosen), "start\n" + std::string("H\0i\0", 4) + "\uFEFFé");
    EXPECT_STREQ(chosen, "UTF-8");
}

TEST(AutoSource, AResetStartsANewDecision) {
    Descriptor cd("UTF-8", "AUTO");
    const char *chosen = nullptr;
    EXPECT_EQ(stream(cd, "\xFF\xFE" + encode("first ü\n", "UTF-16LE"), {}, &chosen), "first ü\n");
    EXPECT_STREQ(chosen, "UTF-16LE");
    // the flush that ended the input left it undecided too
    EXPECT_EQ(detected(cd), nullptr);
    EXPECT_EQ(stream(cd, encode("second ü\n", "UTF-32BE"), {}, &chosen), "second ü\n");
    EXPECT_STREQ(chosen, "UTF-32BE");
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(detected(cd), nullptr);
    EXPECT_EQ(stream(cd, "third ü\n", {}, &chosen), "third ü\n");
    EXPECT_STREQ(chosen, "UTF-8");
    // a reset in the middle of an input, too
    std::string utf16 = "\xFE\xFF" + encode("fourth\n", "UTF-16BE");
    const char *in = utf16.data();
    size_t inleft = utf16.size();
    char buf[64];
    char *o = buf;
    size_t outleft = sizeof buf;
    ASSERT_NE(verov(cd, &in, &inleft, &o, &outleft), kErr);
    EXPECT_STREQ(detected(cd), "UTF-16BE");
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(detected(cd), nullptr);
    EXPECT_EQ(stream(cd, "plain ASCII\n", {}, &chosen), "plain ASCII\n");
    EXPECT_EQ(chosen, nullptr);  // ASCII decides nothing
}

TEST(AutoSource, TheQuery) {
    Descriptor cd("UTF-8", "DETECT");
    EXPECT_EQ(detected(cd), nullptr);
    EXPECT_EQ(kestrelctl(cd, KESTREL_GET_DETECTED, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    Descriptor plain("UTF-8", "ISO-8859-1");
    const char *name = "unchanged";
    EXPECT_EQ(kestrelctl(plain, KESTREL_GET_DETECTED, &name), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_STREQ(verov_canonicalize("detect"), "AUTO");
    EXPECT_STREQ(verov_canonicalize("Auto"), "AUTO");
    // a source only
    errno = 0;
    EXPECT_EQ(verov_open("AUTO", "UTF-8"), verov_t(-1));
    EXPECT_EQ(errno, EINVAL);
}

// Once decided, AUTO is the encoding chosen: the same calls give the same
// results, errno, pointers and output as a descriptor opened with it, room
// by room, through undecodable bytes, fallbacks and a cut-off end.
// UTF-8 with one byte that is not, and a character cut off at the end.
std::string utf8_with_an_error() {
    std::string s;
    for (int i = 0; i < 10; i++) s += "caf\xC3\xA9 \xE2\x82\xAC ";
    return s + "ok \xFF tail \xE2\x82";
}
const std::string kUtf8WithAnError = utf8_with_an_error();

TEST(AutoSource, OnceDecidedItIsTheEncodingChosen) {
    struct Case {
        std::string input;
        const char *form;
        const char *to;
    } cases[] = {
        {kUtf8WithAnError, "UTF-8", "UTF-16LE"},
        {kUtf8WithAnError, "UTF-8", "ISO-8859-1"},
        {std::string("\xFF\xFE", 2) + encode("h\xC3\xA9llo w\xC3\xB6rld", "UTF-16LE") + std::string("\x00\xD8", 2),
         "UTF-16LE", "UTF-8"},
        {"Gr\xFC\xDF"
         "e aus K\xF6ln, sch\xF6ne Gr\xFC\xDF"
         "e, \xC3\xA9 is not \xE9, \x80\x81 end",
         "CP1252", "UTF-8"},
    };
    for (const Case &c : cases)
        for (size_t room : {size_t(1), size_t(3), size_t(7), size_t(64)}) {
            Descriptor automatic(c.to, "AUTO");
            // decide on the whole input with room for nothing
            kestrel_test::Step first = kestrel_test::step(automatic, &c.input, 0);
            const char *chosen = detected(automatic);
            ASSERT_NE(chosen, nullptr) << c.form;
            if (std::strcmp(c.form, "CP1252") != 0) {
                EXPECT_STREQ(chosen, c.form);
            }
            size_t mark = c.input.compare(0, 2, "\xFF\xFE") == 0 ? 2 : 0;
            EXPECT_EQ(first.consumed, mark);
            Descriptor named(c.to, chosen);
            verov_fallbacks fb{};
            fb.mb_to_uc_fallback = [](const char *, size_t, void (*write)(const unsigned int *, size_t, void *),
                                      void *arg, void *) {
                unsigned int q = '?';
                write(&q, 1, arg);
            };
            std::string a = c.input.substr(mark), b = a;
            for (int round = 0; round < 2; round++) {
                if (round == 1) {  // again with a fallback for the bytes
                    kestrelctl(automatic, KESTREL_SET_FALLBACKS, &fb);
                    kestrelctl(named, KESTREL_SET_FALLBACKS, &fb);
                }
                for (int guard = 0; guard < 1000 && !a.empty(); guard++) {
                    kestrel_test::Step x = kestrel_test::step(automatic, &a, room);
                    kestrel_test::Step y = kestrel_test::step(named, &b, room);
                    ASSERT_EQ(x.result, y.result) << c.form << " room " << room;
                    ASSERT_EQ(x.err, y.err) << c.form << " room " << room;
                    ASSERT_EQ(x.consumed, y.consumed) << c.form << " room " << room;
                    ASSERT_EQ(x.out, y.out) << c.form << " room " << room;
                    a.erase(0, x.consumed);
                    b.erase(0, y.consumed);
                    if (x.result == kErr && x.err == EINVAL) break;
                    if (x.result == kErr && x.err == EILSEQ) {  // skip the bad byte, as -c would not
                        a.erase(0, 1);
                        b.erase(0, 1);
                    }
                }
                a = b = c.input.substr(mark);
                verov(named, nullptr, nullptr, nullptr, nullptr);
                verov(automatic, nullptr, nullptr, nullptr, nullptr);
                std::string again = c.input;
                kestrel_test::step(automatic, &again, 0);  // decide again
            }
        }
}

}  // namespace
