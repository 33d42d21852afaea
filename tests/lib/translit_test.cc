// Transliteration: the order of the candidates, for targets of several
// repertoires; and every character from U+0080 to U+2FFFF transliterated to
// ASCII against ICU's transforms, called now (tools/icu_oracle; skipped
// where it is not built).
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "icu_oracle.h"
#include "text/translit.h"
#include "utf8_text.h"

namespace {

using kestrel::text::transliterate;
using kestrel::text::ucs4_t;
using kestrel_test::utf8;
using Text = std::vector<ucs4_t>;

Text from_utf8(const std::string &s) {
    Text t;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = s[i];
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ucs4_t c = n == 1 ? b : b & (0x7F >> n);
        for (int j = 1; j < n; j++) c = c << 6 | (s[i + j] & 0x3F);
        t.push_back(c);
        i += n;
    }
    return t;
}

// A target that encodes ASCII and the code points of `extra`.
struct Repertoire {
    std::set<ucs4_t> extra;
    bool all_ascii = true;
    int asked = 0;
};

bool can_encode(const ucs4_t *s, size_t n, void *data) {
    auto *r = static_cast<Repertoire *>(data);
    r->asked++;
    for (size_t i = 0; i < n; i++)
        if (!((r->all_ascii && s[i] < 0x80) || r->extra.count(s[i]))) return false;
    return true;
}

struct Result {
    size_t consumed;
    std::string text;
};

Result run(const Text &seq, Repertoire &target) {
    ucs4_t out[kestrel::text::kMaxReplacement];
    kestrel::text::Transliteration t = transliterate(seq.data(), seq.size(), can_encode, &target, out);
    return {t.consumed, utf8(Text(out, out + t.length))};
}

struct Case {
    const char *input;  // UTF-8; the first character is the one the target lacks
    const char *extra;  // what the target has besides ASCII
    size_t consumed;    // 0: unconvertible
    const char *text;
};

const Case kCases[] = {
    // 1. Canonical composition with the marks that follow.
    {"e\xcc\x81", "\xc3\xa9", 2, "\xc3\xa9"},           // e U+0301 -> é
    {"a\xcc\x81\xcc\x82x", "\xc3\xa1", 3, "\xc3\xa1"},  // the mark it lacks left out
    {"\xe2\x84\xab", "\xc3\x85", 1, "\xc3\x85"},        // angstrom sign -> Å
    {"\xe2\x84\xaa", "", 1, "K"},                       // kelvin sign -> K
    // 2. The symbols list ahead of the decomposition.
    {"\xe2\x84\xa2", "", 1, "(TM)"},  // ™
    {"\xc2\xb4", "", 1, "'"},         // ´
    // 3. Decompositions, marks the target lacks left out.
    {"\xc3\xa9", "", 1, "e"},                             // é
    {"\xc7\x96", "\xc3\xbc", 1, "\xc3\xbc"},              // ǖ -> ü in a target with ü
    {"\xc7\x96", "", 1, "u"},                             // ǖ -> u in ASCII
    {"\xe1\xba\xb9\xcc\x81", "\xc3\xa9", 2, "\xc3\xa9"},  // ẹ U+0301 -> é
    {"\xef\xac\x81", "", 1, "fi"},                        // ﬁ
    {"\xc2\xb2", "", 1, "2"},                             // ²
    {"\xef\xbc\xa1", "", 1, "A"},                         // fullwidth A
    {"\xe2\x80\xa6", "", 1, "..."},                       // …
    {"\xc2\xb5", "\xce\xbc", 1, "\xce\xbc"},              // µ -> μ where the target has μ
    {"\xcc\x81", "", 1, ""},                              // a lone mark the target lacks
    {"\xcc\x81\xcc\xa3", "\xcc\xa3", 2, "\xcc\xa3"},      // lone marks, one kept
    // 4. The table.
    {"\xc3\x9f", "", 1, "ss"},                            // ß
    {"\xc3\x86", "", 1, "AE"},                            // Æ
    {"\xc3\x98", "", 1, "O"},                             // Ø
    {"\xc5\x82", "", 1, "l"},                             // ł
    {"\xe2\x80\x9c", "", 1, "\""},                        // “
    {"\xe2\x80\x94", "", 1, "-"},                         // —
    {"\xc2\xbd", "", 1, " 1/2"},                          // ½ (its decomposition holds U+2044)
    {"\xe2\x82\xac", "", 1, "EUR"},                       // €
    {"\xc2\xb5", "", 1, "u"},                             // µ in ASCII
    {"\xe2\x80\x8b", "", 1, ""},                          // zero width space
    {"\xd0\x96", "\xc5\xbd", 1, "\xc5\xbd"},              // Ж -> Ž where the target has it
    {"\xd0\x96", "", 1, "Z"},                             // Ж -> Z in ASCII
    {"\xd0\xb8\xcc\x86", "", 2, "j"},                     // decomposed й as the composed one
    {"\xce\xa8", "", 1, "PS"},                            // Ψ
    {"\xe1\xbc\x80\xcc\x81", "\xc3\xa1", 2, "\xc3\xa1"},  // ἀ U+0301: a, and the acute kept
    {"\xc3\x86\xcc\x81", "", 2, "AE"},                    // Æ U+0301: the acute the target lacks
    // Unconvertible.
    {"\xc2\xb0", "", 0, ""},          // °
    {"\xe4\xb8\xad", "", 0, ""},      // 中
    {"\xf0\x9f\x98\x80", "", 0, ""},  // an emoji
};

TEST(Transliterate, CandidatesInOrder) {
    for (const Case &c : kCases) {
        Repertoire r;
        Text extra = from_utf8(c.extra);
        r.extra.insert(extra.begin(), extra.end());
        Result got = run(from_utf8(c.input), r);
        EXPECT_EQ(got.consumed, c.consumed) << c.input;
        EXPECT_EQ(got.text, c.text) << c.input;
    }
}

TEST(Transliterate, TakesOnlyTheMarksOfOneSequence) {
    Repertoire ascii;
    // "é" then "x": the x is not part of the sequence.
    Result r = run({0x00E9, 'x', 0x0301}, ascii);
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(r.text, "e");
    // More marks than a sequence takes: the rest is left to the caller.
    Text many{'a'};
    for (int i = 0; i < 40; i++) many.push_back(0x0301);
    r = run(many, ascii);
    EXPECT_EQ(r.consumed, 1 + kestrel::text::kMaxMarks);
    EXPECT_EQ(r.text, "a");
}

TEST(Transliterate, AsksTheTargetAboutWholeTexts) {
    // A target that encodes nothing at all: no candidate, and nothing
    // written, whatever it is asked.
    Repertoire none;
    none.all_ascii = false;
    for (const Case &c : kCases) {
        Text in = from_utf8(c.input);
        Result r = run(in, none);
        if (r.consumed) {
            EXPECT_EQ(r.text, "") << c.input;  // only empty texts fit
        }
    }
    EXPECT_GT(none.asked, 0);
}

// ---------------------------------------------------------------------------
// Against ICU.

bool ascii(const Text &t) {
    for (ucs4_t c : t)
        if (c >= 0x80) return false;
    return true;
}

// The symbols list, as the generator reads it: code point -> (text, before).
std::map<ucs4_t, std::pair<std::string, bool>> symbols() {
    std::map<ucs4_t, std::pair<std::string, bool>> m;
    std::ifstream f(std::string(KESTREL_SOURCE_DIR) + "/tools/translit_symbols.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        size_t at = 0;
        for (int i = 0; i < 3; i++) {
            size_t semi = line.find(';', at);
            size_t b = line.find_first_not_of(' ', at);
            size_t e = semi;
            while (e > b && line[e - 1] == ' ') e--;
            fields.push_back(line.substr(b, e - b));
            at = semi + 1;
        }
        m[ucs4_t(std::stoul(fields[0], nullptr, 16))] = {fields[1] == "\"\"" ? "" : fields[1], fields[2] == "before"};
    }
    return m;
}

// What the candidates give for one character in ASCII, from ICU's answers:
// its canonical composition, the list's text tried first, the
// decomposition without marks, then the list's text or the script's Latin
// (as it is, without its marks, through Latin-ASCII), then Latin-ASCII.
TEST(Transliterate, AsciiAgainstIcu) {
    std::string oracle = icu_oracle_path();
    if (oracle.empty()) GTEST_SKIP() << "tools/icu_oracle is not built";
    std::vector<ucs4_t> cps;
    std::vector<Text> singles;
    for (ucs4_t c = 0x80; c < 0x30000; c++) {
        if (c >= 0xD800 && c < 0xE000) continue;
        cps.push_back(c);
        singles.push_back({c});
    }
    const char *kStrip = "NFKD; [[:M:]-[:ccc=1:]] Remove; NFC";
    std::vector<Text> nfc = icu_transform(oracle, "NFC", singles);
    std::vector<Text> strip = icu_transform(oracle, kStrip, singles);
    std::vector<Text> latin_ascii = icu_transform(oracle, "Latin-ASCII", singles);
    std::vector<Text> greek = icu_transform(oracle, "[:Greek:] Greek-Latin", singles);
    std::vector<Text> cyrillic = icu_transform(oracle, "[:Cyrillic:] Cyrillic-Latin", singles);
    ASSERT_EQ(nfc.size(), cps.size());
    std::vector<Text> script(cps.size());
    std::vector<Text> latin;
    for (size_t i = 0; i < cps.size(); i++) {
        const Text &g = greek[i] != singles[i] ? greek[i] : cyrillic[i];
        if (g != singles[i] && !g.empty()) {
            script[i] = g;
            latin.push_back(g);
        }
    }
    std::vector<Text> latin_strip = icu_transform(oracle, kStrip, latin);
    std::vector<Text> latin_to_ascii = icu_transform(oracle, "Latin-ASCII", latin);
    auto list = symbols();
    ASSERT_GT(list.size(), 10u);

    std::vector<size_t> latin_index(cps.size(), 0);
    for (size_t i = 0, li = 0; i < cps.size(); i++)
        if (!script[i].empty()) latin_index[i] = li++;
    auto index_of = [&](ucs4_t c) { return size_t(c - 0x80 - (c >= 0xE000 ? 0x800 : 0)); };
    size_t table = 0;
    // want: the text, or false for none.
    std::function<bool(size_t, Text &)> expect = [&](size_t i, Text &want) {
        ucs4_t c = cps[i];
        auto sym = list.find(c);
        if (nfc[i] != singles[i] && ascii(nfc[i])) {
            want = nfc[i];
            return true;
        }
        // A canonical singleton as the character it stands for.
        if (nfc[i].size() == 1 && nfc[i][0] != c && nfc[i][0] >= 0x80 && nfc[i][0] < 0x30000)
            return expect(index_of(nfc[i][0]), want);
        if (sym != list.end() && sym->second.second) {
            want = from_utf8(sym->second.first);
            return true;
        }
        if (ascii(strip[i])) {
            want = strip[i];
            return true;
        }
        if (sym != list.end()) {
            want = from_utf8(sym->second.first);
            return true;
        }
        if (!script[i].empty()) {
            const Text &l = script[i];
            const Text &ls = latin_strip[latin_index[i]];
            const Text &la = latin_to_ascii[latin_index[i]];
            for (const Text *t : {&l, &ls, &la}) {
                if (ascii(*t)) {
                    want = *t;
                    return true;
                }
            }
            return false;
        }
        if (latin_ascii[i] != singles[i] && ascii(latin_ascii[i]) && !latin_ascii[i].empty()) {
            want = latin_ascii[i];
            return true;
        }
        return false;
    };
    size_t failures = 0, converted = 0;
    for (size_t i = 0; i < cps.size(); i++) {
        ucs4_t c = cps[i];
        Text want;
        bool found = expect(i, want);
        table += found && !ascii(strip[i]) && !(nfc[i] != singles[i] && ascii(nfc[i]));
        Repertoire target;
        Result got = run({c}, target);
        converted += got.consumed != 0;
        bool ok = found ? got.consumed == 1 && got.text == utf8(want) : got.consumed == 0;
        if (!ok && failures++ < 30)
            ADD_FAILURE() << std::hex << "U+" << c << " " << utf8({c}) << ": got " << got.consumed << " '" << got.text
                          << "', want " << (found ? utf8(want) : std::string("none"));
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(table, 800u);
    EXPECT_GT(converted, 5000u);
}

}  // namespace
