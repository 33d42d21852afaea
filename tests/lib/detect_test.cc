// Detection of a text's encoding (lib/detect/): the detector's names and
// ours, the decision procedure step by step, how a set's reading is
// weighed, and kestrel_detect.  Tests that need libuchardet skip themselves
// where the library has none (built without it, not installed, or
// KESTREL_DETECTOR=none, under which the suite runs this file once more).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversion.h"
#include "detect/auto.h"
#include "detect/decide.h"
#include "detect/detector.h"
#include "detect/fit.h"
#include "detect/names.h"
#include "kestrel.h"

using namespace kestrel::detect;

namespace {

#define NEEDS_DETECTOR()                                                           \
    do {                                                                           \
        if (!detector_present()) GTEST_SKIP() << "no charset detector (uchardet)"; \
    } while (0)

// The paragraphs of detect_texts.txt, by language.
const std::map<std::string, std::string> &texts() {
    static const std::map<std::string, std::string> all = [] {
        std::map<std::string, std::string> m;
        std::ifstream f(DETECT_TEXTS);
        EXPECT_TRUE(f) << DETECT_TEXTS;
        std::string line, lang;
        while (std::getline(f, line)) {
            if (line.rfind("#", 0) == 0) continue;
            if (line.rfind("== ", 0) == 0) {
                lang = line.substr(3);
                continue;
            }
            m[lang] += line + "\n";
        }
        return m;
    }();
    return all;
}

// `utf8` converted to `to` by the library, characters it cannot encode
// dropped; empty when the library cannot open the pair.
std::string encode(const std::string &utf8, const std::string &to) {
    verov_t cd = verov_open((to + "//IGNORE").c_str(), "UTF-8");
    if (cd == verov_t(-1)) return "";
    std::string out(utf8.size() * 4 + 16, '\0');
    const char *in = utf8.data();
    size_t inleft = utf8.size();
    char *o = out.data();
    size_t outleft = out.size();
    verov(cd, &in, &inleft, &o, &outleft);
    verov(cd, nullptr, nullptr, &o, &outleft);
    verov_close(cd);
    out.resize(out.size() - outleft);
    return out;
}

// `bytes` decoded from `from` to UTF-8, or "<undecodable>".
std::string decode(const std::string &bytes, const char *from) {
    verov_t cd = verov_open("UTF-8", from);
    if (cd == verov_t(-1)) return "<cannot open>";
    std::string out(bytes.size() * 4 + 16, '\0');
    const char *in = bytes.data();
    size_t inleft = bytes.size();
    char *o = out.data();
    size_t outleft = out.size();
    size_t r = verov(cd, &in, &inleft, &o, &outleft);
    verov_close(cd);
    if (r == size_t(-1)) return "<undecodable>";
    out.resize(out.size() - outleft);
    return out;
}

const uint8_t *bytes_of(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// The decision on `s` taken as the whole input, or as its start.
Decision decide_on(const std::string &s, bool final = true, bool at_start = true) {
    Detector *d = nullptr;
    Decision r = decide({bytes_of(s), s.size(), at_start, final}, &d);
    detector_free(d);
    return r;
}

std::string name_of(const Decision &r) { return r.name ? r.name : "(none)"; }

bool opens(const char *name) {
    verov_t cd = verov_open("UTF-8", name);
    if (cd == verov_t(-1)) return false;
    verov_close(cd);
    return true;
}

// ---------------------------------------------------------------------------
// The detector's names

TEST(DetectorNames, SortedUniqueAndFoundIgnoringCase) {
    for (size_t i = 1; i < kDetectorNameCount; i++)
        EXPECT_LT(std::strcmp(kDetectorNames[i - 1].detector, kDetectorNames[i].detector), 0)
            << kDetectorNames[i].detector;
    for (size_t i = 0; i < kDetectorNameCount; i++) {
        const DetectorName &e = kDetectorNames[i];
        EXPECT_EQ(detector_name(e.detector), &e);
        std::string lower = e.detector;
        for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(detector_name(lower.c_str()), &e) << lower;
    }
    for (const char *unknown : {"", "UTF", "UTF-88", "X-ISO-10646-UCS-4-3412", "WINDOWS-125"})
        EXPECT_EQ(detector_name(unknown), nullptr) << unknown;
    EXPECT_EQ(detector_name(nullptr), nullptr);
}

// Every name the table can hand on opens, under its own canonical name.
TEST(DetectorNames, EveryOneOfOursOpensAndIsCanonical) {
    for (size_t i = 0; i < kDetectorNameCount; i++) {
        const DetectorName &e = kDetectorNames[i];
        EXPECT_TRUE(opens(e.ours)) << e.detector << " -> " << e.ours;
        EXPECT_STREQ(verov_canonicalize(e.ours), e.ours) << e.detector;
        for (const char *near : e.near) {
            if (near == nullptr) break;
            EXPECT_TRUE(opens(near)) << e.detector << " near " << near;
            EXPECT_STREQ(verov_canonicalize(near), near) << e.detector << " near " << near;
            EXPECT_STRNE(near, e.ours) << e.detector;
        }
    }
}

// Whether s has the shape of a charset name as detectors spell them.
bool looks_like_charset(const std::string &s) {
    auto rest_is = [&](size_t from, const char *allowed) {
        if (from >= s.size()) return false;
        for (size_t i = from; i < s.size(); i++)
            if (std::strchr(allowed, s[i]) == nullptr) return false;
        return true;
    };
    auto starts = [&](const char *p) { return s.rfind(p, 0) == 0; };
    const char *digits = "0123456789";
    const char *word = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    for (const char *exact :
         {"ASCII", "BIG5", "BIG5-HKSCS", "HZ-GB-2312", "JOHAB", "SHIFT_JIS", "TIS-620", "UHC", "VISCII"})
        if (s == exact) return true;
    if (starts("UTF-")) {
        std::string t = s;
        if (t.size() > 6 && (t.compare(t.size() - 2, 2, "BE") == 0 || t.compare(t.size() - 2, 2, "LE") == 0))
            t.resize(t.size() - 2);
        return t.size() > 4 && t.find_first_not_of(digits, 4) == std::string::npos;
    }
    if (starts("IBM")) return rest_is(3, digits);
    if (starts("CP")) return rest_is(2, digits);
    if (starts("GB")) return rest_is(2, "0123456789K");
    if (starts("ISO-8859-")) return rest_is(9, digits);
    if (starts("WINDOWS-")) return rest_is(8, digits);
    for (const char *prefix : {"EUC-", "ISO-2022-", "ISO-10646-", "KOI8-", "MAC-", "X-"})
        if (starts(prefix)) return rest_is(std::strlen(prefix), word);
    return false;
}

// The names as the detector's library holds them: every string in it that
// looks like a charset name is in the table, and every name of the table
// is in it.
TEST(DetectorNames, MatchTheNamesInTheDetectorsLibrary) {
    NEEDS_DETECTOR();
    const char *file = detector_file();
    ASSERT_NE(file, nullptr);
    std::ifstream f(file, std::ios::binary);
    ASSERT_TRUE(f) << file;
    std::stringstream buf;
    buf << f.rdbuf();
    const std::string image = buf.str();
    std::set<std::string> found;
    size_t start = 0;
    for (size_t i = 0; i < image.size(); i++) {
        if (image[i] != '\0') continue;
        // the printable run that ends at this NUL
        size_t j = i;
        while (j > start && image[j - 1] >= 0x20 && image[j - 1] < 0x7F) j--;
        std::string run = image.substr(j, i - j);
        start = i + 1;
        // the longest tail of the run that is a name (table data may run
        // into a string without a NUL between them)
        for (size_t k = 0; k < run.size(); k++)
            if (looks_like_charset(run.substr(k))) {
                found.insert(run.substr(k));
                break;
            }
    }
    EXPECT_GE(found.size(), size_t(30)) << file;
    for (const std::string &name : found) EXPECT_NE(detector_name(name.c_str()), nullptr) << name << " in " << file;
    for (size_t i = 0; i < kDetectorNameCount; i++)
        EXPECT_TRUE(found.count(kDetectorNames[i].detector)) << kDetectorNames[i].detector << " not in " << file;
}

// The names the detector gives for text in every encoding it has a model
// for, and some it has none for: all of them in the table.
TEST(DetectorNames, CoverWhatTheDetectorSays) {
    NEEDS_DETECTOR();
    const char *encodings[] = {
        "ISO-8859-1",
        "ISO-8859-2",
        "ISO-8859-3",
        "ISO-8859-4",
        "ISO-8859-5",
        "ISO-8859-6",
        "ISO-8859-7",
        "ISO-8859-8",
        "ISO-8859-9",
        "ISO-8859-10",
        "ISO-8859-11",
        "ISO-8859-13",
        "ISO-8859-15",
        "ISO-8859-16",
        "CP1250",
        "CP1251",
        "CP1252",
        "CP1253",
        "CP1254",
        "CP1255",
        "CP1256",
        "CP1257",
        "CP1258",
        "KOI8-R",
        "KOI8-U",
        "CP852",
        "CP855",
        "CP866",
        "MAC-CENTRALEUROPE",
        "MAC-CYRILLIC",
        "MACINTOSH",
        "CP850",
        "TIS-620",
        "VISCII",
        "SHIFT_JIS",
        "EUC-JP",
        "ISO-2022-JP",
        "GB2312",
        "GB18030",
        "HZ",
        "ISO-2022-CN",
        "BIG5",
        "EUC-TW",
        "EUC-KR",
        "CP949",
        "ISO-2022-KR",
        "UTF-8",
        "UTF-16",
        "UTF-16LE",
        "UTF-32",
        "UTF-32BE",
        "UTF-8-SIG",
    };
    Detector *d = detector_new();
    ASSERT_NE(d, nullptr);
    std::set<std::string> said;
    for (const auto &[lang, text] : texts())
        for (const char *enc : encodings) {
            std::string bytes = encode(text, enc);
            if (bytes.empty()) continue;
            for (size_t n : {size_t(64), size_t(300), bytes.size()}) {
                if (n > bytes.size()) continue;
                const char *name = detector_guess(d, bytes_of(bytes), n);
                if (name == nullptr) continue;
                said.insert(name);
                EXPECT_NE(detector_name(name), nullptr) << name << " for " << lang << " in " << enc;
            }
        }
    detector_free(d);
    EXPECT_GE(said.size(), size_t(25));
}

// ---------------------------------------------------------------------------
// Byte-order marks

struct MarkCase {
    const char *mark;
    size_t len;
    const char *name;
};
const MarkCase kMarks[] = {
    {"\xEF\xBB\xBF", 3, "UTF-8"}, {"\xFF\xFE\x00\x00", 4, "UTF-32LE"}, {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
    {"\xFF\xFE", 2, "UTF-16LE"},  {"\xFE\xFF", 2, "UTF-16BE"},
};

TEST(Decide, ByteOrderMarks) {
    for (const MarkCase &m : kMarks) {
        std::string input = std::string(m.mark, m.len) + encode("Grüße, мир\n", m.name);
        Decision r = decide_on(input);
        EXPECT_EQ(name_of(r), m.name);
        EXPECT_EQ(r.basis, Basis::kMark) << m.name;
        EXPECT_EQ(r.mark, m.len) << m.name;
        // The text after the mark decodes in the named encoding.
        EXPECT_EQ(decode(input.substr(r.mark), r.name), "Grüße, мир\n") << m.name;
        // Only at the start of the input.
        EXPECT_EQ(decide_on(input, true, false).basis == Basis::kMark, false) << m.name;
    }
}

// A stretch that ends inside what may become a mark asks for more, unless
// it is the whole input; every prefix of every mark.
TEST(Decide, MarkCutOffAsksForMore) {
    for (const MarkCase &m : kMarks)
        for (size_t k = 1; k < m.len; k++) {
            std::string prefix(m.mark, k);
            EXPECT_EQ(decide_on(prefix, false).basis, Basis::kMore) << m.name << " " << k;
            EXPECT_NE(decide_on(prefix, true).basis, Basis::kMore) << m.name << " " << k;
        }
    // FF FE then two bytes that are not 00 00: UTF-16LE at once.
    EXPECT_EQ(name_of(decide_on(std::string("\xFF\xFE\x41\x00", 4), false)), "UTF-16LE");
    // FF FE 00 00 is UTF-32LE's mark, however it goes on.
    EXPECT_EQ(name_of(decide_on(std::string("\xFF\xFE\x00\x00", 4), false)), "UTF-32LE");
    // Complete in a final stretch: the shorter mark.
    Decision r = decide_on(std::string("\xFF\xFE\x00", 3), true);
    EXPECT_EQ(name_of(r), "UTF-16LE");
    EXPECT_EQ(r.mark, 2);
}

// ---------------------------------------------------------------------------
// UTF-32 and UTF-16 without a mark

TEST(Decide, UnicodeFormsByTheirZeroBytes) {
    const char *forms[] = {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
    for (const char *lang : {"en", "fr", "ru", "el", "ja", "zh_CN", "ko", "ar"})
        for (const char *form : forms)
            for (size_t chars : {size_t(100), size_t(300), size_t(0)}) {
                // the first `chars` characters of the paragraph, or all of it
                std::string utf32 = encode(texts().at(lang), "UTF-32LE");
                if (chars != 0 && utf32.size() > chars * 4) utf32.resize(chars * 4);
                std::string text = decode(utf32, "UTF-32LE");
                std::string input = encode(text, form);
                Decision r = decide_on(input);
                EXPECT_EQ(name_of(r), form) << lang << " " << chars;
                EXPECT_EQ(r.basis, Basis::kZeros) << lang << " " << form;
                EXPECT_EQ(r.mark, 0);
            }
}

// What zero bytes cannot show: UTF-16 with no character below U+0100
// (no space, no line end) has none.
TEST(Decide, Utf16WithoutZeroBytesIsNotSeen) {
    std::string input = encode("日本語の文章です。東京、大阪、京都。", "UTF-16LE");
    ASSERT_EQ(input.find('\0'), std::string::npos);
    EXPECT_NE(decide_on(input).basis, Basis::kZeros);
}

TEST(Decide, ZeroBytesThatFormNoPatternAreNuls) {
    const std::string cases[] = {
        std::string("abc\0def", 7),
        std::string("abcd\0efgh\0", 10),
        std::string("x = \"\0\";\nx = \"\0\";\nx = \"\0\";\n", 27),
        std::string(64, '\0'),
        std::string("\0\0\0\0", 4),
        std::string("name\0value\0other name\0other value\0\0", 35),
    };
    for (const std::string &input : cases) {
        Decision r = decide_on(input);
        EXPECT_EQ(r.basis, Basis::kUndecided) << name_of(r) << " for " << testing::PrintToString(input);
    }
    // 8-bit text with a NUL: decided as 8-bit text, not as UTF-16.
    std::string latin = encode(texts().at("de"), "ISO-8859-1");
    latin.insert(latin.size() / 2, 1, '\0');
    Decision r = decide_on(latin);
    EXPECT_NE(r.basis, Basis::kZeros) << name_of(r);
}

TEST(Decide, ZeroPatternNeedsFourBytesUnlessFinal) {
    for (const std::string &input : {std::string("A", 1) + '\0', std::string("\0A", 2), std::string("\0\0A", 3)}) {
        EXPECT_EQ(decide_on(input, false).basis, Basis::kMore) << testing::PrintToString(input);
        EXPECT_NE(decide_on(input, true).basis, Basis::kMore);
    }
    EXPECT_EQ(name_of(decide_on(std::string("A\0", 2), true)), "UTF-16LE");
    // Not at the start of the input, zero bytes are NULs.
    EXPECT_EQ(decide_on(encode("Hello, world\n", "UTF-16LE"), true, false).basis, Basis::kUndecided);
}

// ---------------------------------------------------------------------------
// UTF-8, ASCII, ISO-2022

TEST(Decide, Utf8AgainstEightBitText) {
    for (const auto &[lang, text] : texts()) {
        if (lang == "en") continue;
        Decision r = decide_on(text);
        EXPECT_EQ(name_of(r), "UTF-8") << lang;
        EXPECT_EQ(r.basis, Basis::kUtf8) << lang;
        // cut off inside its last character: still UTF-8
        size_t lead = text.find_last_of(
            "\xC3\xC4\xC5\xCE\xCF\xD0\xD1\xD7\xD8\xD9\xE0\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED");
        ASSERT_NE(lead, std::string::npos) << lang;
        for (size_t keep = 1; keep <= 2; keep++) {
            Decision cut = decide_on(text.substr(0, lead + keep));
            EXPECT_EQ(cut.basis, Basis::kUtf8) << lang << " " << keep;
        }
    }
    // UTF-8 with an error in it, and 8-bit text with a valid sequence by
    // chance.
    std::string nearly;
    for (int i = 0; i < 16; i++) nearly += "d\xC3\xA9j\xC3\xA0 ";
    EXPECT_EQ(decide_on(nearly + "\xFF" + nearly).basis, Basis::kUtf8);
    EXPECT_NE(decide_on(nearly + "\xFF\xFE\xFD").basis, Basis::kUtf8);
    EXPECT_NE(decide_on("Gr\xFC\xDF"
                        "e, \xC3\xA9t\xE9 \xE0 K\xF6ln")
                  .basis,
              Basis::kUtf8);
    // Not UTF-8: overlong forms, surrogates, beyond U+10FFFF, stray
    // continuation bytes, bytes that never occur.
    for (const char *bad : {"ab\xC0\x80", "ab\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xF5\x80\x80\x80", "x\x80y", "\xFF", "caf\xE9 au lait"}) {
        Decision r = decide_on(bad);
        EXPECT_NE(r.basis, Basis::kUtf8) << testing::PrintToString(std::string(bad));
        EXPECT_NE(r.name, nullptr);
    }
}

TEST(Decide, AsciiDecidesNothing) {
    EXPECT_EQ(decide_on("").basis, Basis::kUndecided);
    EXPECT_EQ(decide_on(texts().at("en")).basis, Basis::kUndecided);
    // escapes that designate no multibyte set: colours, cursor movement,
    // HZ's opening in code
    for (const char *input : {"\x1B[31mred\x1B[0m\n", "\x1B(Bplain\n", "x = ~{1, 2};\n", "\x1B$"}) {
        Decision r = decide_on(input);
        EXPECT_EQ(r.basis, Basis::kUndecided) << name_of(r) << " for " << testing::PrintToString(std::string(input));
    }
}

TEST(Decide, Iso2022FormsByTheirDesignations) {
    struct Case {
        const char *text;
        const char *form;
    } cases[] = {
        {"私の名前は中野です。\n", "ISO-2022-JP"},
        {"東京で会いましょう\n", "ISO-2022-JP-2"},
        {"안녕하세요, 세계\n", "ISO-2022-KR"},
        {"中华人民共和国\n", "ISO-2022-CN"},
        {"中華民國\n", "ISO-2022-CN"},
        {"中文字形䌷\n", "ISO-2022-CN-EXT"},
    };
    for (const Case &c : cases) {
        std::string input = "ASCII first. " + encode(c.text, c.form);
        Decision r = decide_on(input);
        ASSERT_NE(r.name, nullptr) << c.form;
        EXPECT_EQ(r.basis, Basis::kEscapes) << c.form;
        // the narrowest form that decodes it, which decodes it as `form` does
        EXPECT_EQ(decode(input, r.name), decode(input, c.form)) << c.form << " as " << r.name;
        EXPECT_EQ(decode(input, r.name).substr(0, 13), "ASCII first. ");
    }
    // A designation whose text the form cannot decode decides nothing.
    EXPECT_EQ(decide_on("\x1B$B\x7F\x7F\x1B(B\n").basis, Basis::kUndecided);
}

// ---------------------------------------------------------------------------
// Reading a stretch

TEST(Fit, WeighsWhatAReadingMakesOfTheBytes) {
    struct Case {
        const char *name;
        const char *bytes;
        bool decodes;
        size_t odd;
    } cases[] = {
        {"ISO-8859-1", "c\xBDur", true, 1},     // ½ between letters
        {"ISO-8859-15", "c\xBDur", true, 0},    // œ
        {"ISO-8859-1", "1\xBD kilo", true, 0},  // ½ after a digit
        {"ISO-8859-1", "sch\xDCn", true, 1},    // a capital after a small letter
        {"ISO-8859-1",
         "\xDC"
         "ber",
         true, 0},                                  // a capital starting a word
        {"ISO-8859-1", "caf\xE9", true, 0},         // é
        {"ISO-8859-1", "\x93quoted\x94", true, 2},  // C1 controls
        {"CP1252", "\x93quoted\x94", true, 0},      // curly quotes
        {"CP1252",
         "a\x81"
         "b",
         false, 0},                                       // undefined in CP1252
        {"ISO-8859-1", "l\xABmot", true, 1},              // « inside a word
        {"ISO-8859-1", "\xABmot\xBB", true, 0},           // « » around one
        {"CP1252", "l\x92\xE9t\xE9", true, 0},            // ’ inside a word
        {"KOI8-R", "\xCB\xD2\xC1\xA7\xCE\xC1", true, 1},  // ї read as a box drawing
        {"KOI8-U", "\xCB\xD2\xC1\xA7\xCE\xC1", true, 0},  // країна
        {"SHIFT_JIS", "\x93\xFA\x96\x7B", true, 0},       // 日本
        {"SHIFT_JIS", "\x93\xFA\x96", true, 0},           // cut off by the end
        {"SHIFT_JIS", "\x93\xFA\xFF\xFF", false, 0},
        {"EUC-KR", "\xC7\xD1", true, 0},
    };
    for (const Case &c : cases) {
        Fit f = fit(c.name, reinterpret_cast<const uint8_t *>(c.bytes), std::strlen(c.bytes));
        EXPECT_EQ(f.decodes, c.decodes) << c.name << " " << testing::PrintToString(std::string(c.bytes));
        if (c.decodes) {
            EXPECT_EQ(f.odd, c.odd) << c.name << " " << testing::PrintToString(std::string(c.bytes));
        }
    }
    EXPECT_FALSE(fit("NO-SUCH-SET", reinterpret_cast<const uint8_t *>("a"), 1).decodes);
}

// ---------------------------------------------------------------------------
// The detector's answers

struct TextCase {
    const char *lang;
    const char *encoding;  // the one the text is in; the answer must decode it alike
};

// Prose in the sets the detector has models for, or that a set near its
// answer reads better; each must be told apart from its neighbours.
const TextCase kDetectorCases[] = {
    {"fr", "ISO-8859-1"},   {"fr", "CP1252"},      {"fr", "ISO-8859-15"}, {"fr", "CP850"},
    {"de", "ISO-8859-1"},   {"de", "CP1252"},      {"de", "CP850"},       {"es", "ISO-8859-1"},
    {"pt", "CP1252"},       {"it", "ISO-8859-1"},  {"sv", "ISO-8859-1"},  {"da", "ISO-8859-15"},
    {"pl", "ISO-8859-2"},   {"pl", "CP1250"},      {"pl", "CP852"},       {"pl", "MAC-CENTRALEUROPE"},
    {"pl", "ISO-8859-13"},  {"pl", "ISO-8859-16"}, {"cs", "ISO-8859-2"},  {"cs", "CP1250"},
    {"cs", "CP852"},        {"sk", "CP1250"},      {"hu", "ISO-8859-2"},  {"hu", "CP852"},
    {"sl", "ISO-8859-2"},   {"hr", "CP1250"},      {"ro", "ISO-8859-16"}, {"lt", "ISO-8859-13"},
    {"lt", "CP1257"},       {"lv", "ISO-8859-4"},  {"tr", "ISO-8859-9"},  {"tr", "CP1254"},
    {"tr", "ISO-8859-3"},   {"el", "ISO-8859-7"},  {"el", "CP1253"},      {"ru", "KOI8-R"},
    {"ru", "CP1251"},       {"ru", "ISO-8859-5"},  {"ru", "CP866"},       {"ru", "CP855"},
    {"ru", "MAC-CYRILLIC"}, {"uk", "KOI8-U"},      {"uk", "CP1251"},      {"uk", "CP1125"},
    {"bg", "CP1251"},       {"bg", "ISO-8859-5"},  {"he", "ISO-8859-8"},  {"he", "CP1255"},
    {"ar", "ISO-8859-6"},   {"ar", "CP1256"},      {"th", "TIS-620"},     {"th", "CP874"},
    {"ja", "SHIFT_JIS"},    {"ja", "CP932"},       {"ja", "EUC-JP"},      {"zh_CN", "GB2312"},
    {"zh_CN", "GBK"},       {"zh_CN", "GB18030"},  {"zh_CN", "HZ"},       {"zh_TW", "BIG5"},
    {"zh_TW", "CP950"},     {"zh_TW", "EUC-TW"},   {"ko", "EUC-KR"},      {"ko", "CP949"},
};

TEST(Decide, TheDetectorsAnswerCheckedAgainstTheBytes) {
    NEEDS_DETECTOR();
    for (const TextCase &c : kDetectorCases) {
        std::string input = encode(texts().at(c.lang), c.encoding);
        ASSERT_FALSE(input.empty()) << c.lang << " " << c.encoding;
        Decision r = decide_on(input);
        ASSERT_NE(r.name, nullptr) << c.lang << " " << c.encoding;
        EXPECT_TRUE(r.basis == Basis::kDetector || r.basis == Basis::kEscapes) << c.lang << " " << c.encoding;
        EXPECT_EQ(decode(input, r.name), decode(input, c.encoding))
            << c.lang << " in " << c.encoding << " taken for " << r.name;
    }
}

TEST(Decide, WithoutTheDetectorEightBitTextIsCp1252) {
    if (detector_present()) GTEST_SKIP() << "a detector is present (KESTREL_DETECTOR=none runs this)";
    for (const TextCase &c : kDetectorCases) {
        std::string input = encode(texts().at(c.lang), c.encoding);
        Decision r = decide_on(input);
        if (std::strcmp(c.encoding, "HZ") == 0) {
            EXPECT_EQ(r.basis, Basis::kUndecided);  // seven bits, as ASCII, without the detector
            continue;
        }
        EXPECT_EQ(name_of(r), "CP1252") << c.lang << " " << c.encoding;
        EXPECT_EQ(r.basis, Basis::kFallback);
    }
    // what needs no detector still works
    EXPECT_EQ(name_of(decide_on(texts().at("ru"))), "UTF-8");
    EXPECT_EQ(name_of(decide_on(encode(texts().at("ru"), "UTF-16BE"))), "UTF-16BE");
    EXPECT_EQ(name_of(decide_on("\xEF\xBB\xBFok")), "UTF-8");
}

// ---------------------------------------------------------------------------
// The AUTO source's steps

bool is_auto_choice(const char *name) {
    for (const char *const *c = kAutoChoices; *c; c++)
        if (std::strcmp(*c, name) == 0) return true;
    return false;
}

TEST(Auto, EveryChoiceOpensAndIsListed) {
    std::set<std::string> seen;
    for (const char *const *c = kAutoChoices; *c; c++) {
        EXPECT_TRUE(opens(*c)) << *c;
        EXPECT_STREQ(verov_canonicalize(*c), *c);
        EXPECT_TRUE(seen.insert(*c).second) << *c << " twice";
    }
    for (size_t i = 0; i < kDetectorNameCount; i++) {
        EXPECT_TRUE(is_auto_choice(kDetectorNames[i].ours)) << kDetectorNames[i].ours;
        for (const char *near : kDetectorNames[i].near) {
            if (near != nullptr) {
                EXPECT_TRUE(is_auto_choice(near)) << near;
            }
        }
    }
    for (const MarkCase &m : kMarks) EXPECT_TRUE(is_auto_choice(m.name)) << m.name;
}

// A caller that, like verov, hands the library blocks and hands again what
// a call left unconsumed as incomplete; returns the first choice and the
// bytes up to it converted as ASCII.
struct AutoCaller {
    AutoState st = auto_initial();
    std::string carried;
    size_t ascii = 0;
    AutoResult chosen{AutoStep::kAscii, nullptr, 0};
    ~AutoCaller() { auto_free(st); }

    void feed(const std::string &block) {
        carried += block;
        if (st.chosen != nullptr) return;
        AutoResult r = auto_step(st, bytes_of(carried), carried.size());
        if (r.step == AutoStep::kMore) return;  // hand it again with more
        if (r.step == AutoStep::kAscii) {
            ascii += carried.size();
            if (!carried.empty()) auto_advanced(st);
            carried.clear();
            return;
        }
        chosen = r;
    }
};

TEST(Auto, EveryMarkSplitAtEveryByteAcrossTheFirstCalls) {
    for (const MarkCase &m : kMarks) {
        std::string input = std::string(m.mark, m.len) + encode("Grüße, мир, 世界\n", m.name);
        for (size_t split = 0; split <= input.size(); split++)
            for (size_t second = split; second <= input.size(); second++) {
                AutoCaller c;
                c.feed(input.substr(0, split));
                c.feed(input.substr(split, second - split));
                c.feed(input.substr(second));
                ASSERT_EQ(c.chosen.step, AutoStep::kChosen) << m.name << " " << split << " " << second;
                EXPECT_STREQ(c.chosen.name, m.name) << split << " " << second;
                EXPECT_EQ(c.chosen.mark, m.len) << m.name << " " << split << " " << second;
                EXPECT_EQ(c.ascii, 0u) << m.name << " " << split << " " << second;
                EXPECT_EQ(decode(c.carried.substr(c.chosen.mark), c.chosen.name), "Grüße, мир, 世界\n");
            }
    }
}

TEST(Auto, AsciiBlocksThenTheFirstThatDecides) {
    const std::string block(4096, 'a');
    for (const char *enc : {"UTF-8", "ISO-8859-1", "SHIFT_JIS", "ISO-2022-JP"}) {
        if (!detector_present() && std::strcmp(enc, "SHIFT_JIS") == 0) continue;
        AutoCaller c;
        for (int i = 0; i < 40; i++) c.feed(std::string(4095, 'x') + "\n");
        EXPECT_EQ(c.chosen.step, AutoStep::kAscii);
        EXPECT_EQ(c.ascii, 40u * 4096);
        std::string tail = encode(texts().at(std::strcmp(enc, "ISO-8859-1") == 0 ? "de" : "ja"), enc);
        if (std::strcmp(enc, "UTF-8") == 0) tail = texts().at("ru");
        c.feed(tail);
        ASSERT_EQ(c.chosen.step, AutoStep::kChosen) << enc;
        EXPECT_EQ(c.chosen.mark, 0);
        EXPECT_EQ(decode(tail, c.chosen.name), decode(tail, enc)) << enc << " taken for " << c.chosen.name;
    }
    // After the start, a mark is a character and zero bytes are NULs.
    AutoCaller c;
    c.feed("plain start\n");
    c.feed(encode("Hello", "UTF-16LE"));
    EXPECT_EQ(c.chosen.step, AutoStep::kAscii);
    c.feed("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9");
    ASSERT_EQ(c.chosen.step, AutoStep::kChosen);
    EXPECT_STREQ(c.chosen.name, "UTF-8");
    EXPECT_EQ(c.chosen.mark, 0);
}

TEST(Auto, AResetStartsANewDecision) {
    AutoState st = auto_initial();
    std::string first = "\xFF\xFE" + encode("first", "UTF-16LE");
    AutoResult r = auto_step(st, bytes_of(first), first.size());
    EXPECT_STREQ(r.name, "UTF-16LE");
    EXPECT_STREQ(st.chosen, "UTF-16LE");
    auto_reset(st);
    EXPECT_EQ(st.chosen, nullptr);
    EXPECT_TRUE(st.at_start);
    std::string second = "\xEF\xBB\xBFsecond \xC3\xA9";
    r = auto_step(st, bytes_of(second), second.size());
    EXPECT_STREQ(r.name, "UTF-8");
    EXPECT_EQ(r.mark, 3);
    auto_reset(st);
    // an empty call leaves it at the start
    r = auto_step(st, bytes_of(""), 0);
    EXPECT_EQ(r.step, AutoStep::kAscii);
    EXPECT_TRUE(st.at_start);
    std::string third = encode("third", "UTF-32BE");
    r = auto_step(st, bytes_of(third), third.size());
    EXPECT_STREQ(r.name, "UTF-32BE");
    auto_free(st);
}

// ---------------------------------------------------------------------------
// kestrel_detect

TEST(KestrelDetect, NamesTheEncodingAndItsMark) {
    size_t mark = 99;
    EXPECT_STREQ(kestrel_detect("plain text\n", 11, &mark), "ASCII");
    EXPECT_EQ(mark, 0u);
    EXPECT_STREQ(kestrel_detect("", 0, &mark), "ASCII");
    EXPECT_STREQ(kestrel_detect(nullptr, 0, &mark), "ASCII");
    EXPECT_STREQ(kestrel_detect("\xFE\xFF\x00h\x00i", 6, &mark), "UTF-16BE");
    EXPECT_EQ(mark, 2u);
    EXPECT_STREQ(kestrel_detect("\xEF\xBB\xBFh\xC3\xA9", 6, nullptr), "UTF-8");
    const std::string &ja = texts().at("ja");
    EXPECT_STREQ(kestrel_detect(ja.data(), ja.size(), &mark), "UTF-8");
    EXPECT_EQ(mark, 0u);
    // the result always opens
    for (const auto &[lang, text] : texts())
        for (const char *enc : {"ISO-8859-1", "CP1251", "SHIFT_JIS", "UTF-16LE", "ISO-8859-7"}) {
            std::string bytes = encode(text, enc);
            const char *name = kestrel_detect(bytes.data(), bytes.size(), nullptr);
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(opens(name)) << name;
        }
}

TEST(KestrelDetect, RejectsANullBufferWithBytes) {
    errno = 0;
    size_t mark = 7;
    EXPECT_EQ(kestrel_detect(nullptr, 1, &mark), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mark, 7u);
}

}  // namespace
