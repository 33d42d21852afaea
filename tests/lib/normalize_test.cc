// The streaming normalizer: Unicode's NormalizationTest.txt in full, for all
// four forms, fed in every split that matters; the groups it writes; long
// runs of combining marks; the rewinding the engine relies on.
//
// The data file comes from Debian's unicode-data package
// (/usr/share/unicode/NormalizationTest.txt.bz2, or $KESTREL_UCD_DIR); the
// tests that need it skip where it is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "icu_oracle.h"
#include "text/normalize.h"

namespace {

using kestrel::text::Char;
using kestrel::text::Form;
using kestrel::text::kTagJoin;
using kestrel::text::Normalizer;
using kestrel::text::ucs4_t;
using Text = std::vector<ucs4_t>;

const Form kForms[] = {Form::kNfd, Form::kNfkd, Form::kNfc, Form::kNfkc};
const char *const kFormNames[] = {"NFD", "NFKD", "NFC", "NFKC"};

std::string ucd_dir() {
    const char *d = std::getenv("KESTREL_UCD_DIR");
    return d && *d ? d : "/usr/share/unicode";
}

std::string hex(const Text &t) {
    std::string s;
    char buf[16];
    for (ucs4_t c : t) {
        std::snprintf(buf, sizeof buf, s.empty() ? "%04X" : " %04X", c);
        s += buf;
    }
    return s;
}

Text parse_hex(const std::string &s) {
    Text t;
    const char *p = s.c_str();
    for (;;) {
        char *end;
        unsigned long v = std::strtoul(p, &end, 16);
        if (end == p) break;
        t.push_back(ucs4_t(v));
        p = end;
    }
    return t;
}

// One group of the output: its characters and the number of input
// characters it stands for (from the tags, which count input characters).
struct Group {
    Text out;
    size_t input_end;
    bool joiner;
};

// Normalizes `in` by feeding it in pieces of the sizes `pieces` gives in
// turn (0: the rest), `cap` characters of output room per call, then
// draining.  Every input character's tag is its index + 1.  Checks the group
// structure as it goes; returns the groups.
std::vector<Group> stream_groups(Form f, const Text &in, const std::vector<size_t> &pieces, size_t cap) {
    Normalizer norm;
    norm.init(f);
    std::vector<Char> chars(in.size());
    for (size_t i = 0; i < in.size(); i++) chars[i] = {in[i], uint32_t(i + 1)};
    std::vector<Char> out(cap);
    std::vector<Group> groups;
    Group cur{{}, 0, false};
    auto take = [&](size_t w) {
        for (size_t j = 0; j < w; j++) {
            cur.out.push_back(out[j].uc);
            if (out[j].tag & kTagJoin) continue;
            EXPECT_GT(out[j].tag, groups.empty() ? 0u : groups.back().input_end) << "group ends go forward";
            cur.input_end = out[j].tag;
            cur.joiner = cur.out.back() == Normalizer::kJoiner;
            groups.push_back(cur);
            cur = {{}, 0, false};
        }
    };
    size_t pos = 0, p = 0;
    while (pos < in.size()) {
        size_t piece = pieces.empty() ? 0 : pieces[p++ % pieces.size()];
        size_t end = piece == 0 || pos + piece > in.size() ? in.size() : pos + piece;
        while (pos < end) {
            Normalizer::Fed r = norm.feed(chars.data() + pos, end - pos, out.data(), cap);
            EXPECT_GT(r.taken, 0u) << "no progress";
            if (r.taken == 0) return groups;
            take(r.written);
            pos += r.taken;
        }
    }
    size_t w = norm.drain(out.data(), cap);
    EXPECT_NE(w, Normalizer::kNoRoom);
    take(w);
    EXPECT_EQ(norm.held(), 0u);
    EXPECT_TRUE(cur.out.empty()) << "an unfinished group at the end";
    EXPECT_EQ(groups.empty() ? 0 : groups.back().input_end, in.size()) << "input left over";
    return groups;
}

Text concat(const std::vector<Group> &groups) {
    Text t;
    for (const Group &g : groups) t.insert(t.end(), g.out.begin(), g.out.end());
    return t;
}

Text stream(Form f, const Text &in, const std::vector<size_t> &pieces, size_t cap = 4 * Normalizer::kMaxGroup) {
    return concat(stream_groups(f, in, pieces, cap));
}

// The whole-text normalization of the library's helpers.
Text whole(Form f, const Text &in) {
    Text out(in.size() * kestrel::text::kMaxDecomposition + 1);
    size_t n = kestrel::text::normalize(f, in.data(), in.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

// ---------------------------------------------------------------------------
// NormalizationTest.txt.

struct TestLine {
    Text c[5];
    int line;
    int part;
};

struct TestFile {
    std::vector<TestLine> lines;
    std::vector<bool> in_part1;  // by code point
    bool loaded = false;
    std::string why;
};

const TestFile &test_file() {
    static TestFile file = [] {
        TestFile f;
        std::string path = ucd_dir() + "/NormalizationTest.txt.bz2";
        if (FILE *probe = std::fopen(path.c_str(), "rb")) {
            std::fclose(probe);
        } else {
            f.why = path + " is missing (Debian's unicode-data package)";
            return f;
        }
        std::string cmd = "bzip2 -dc '" + path + "' 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p) {
            f.why = "cannot run bzip2";
            return f;
        }
        f.in_part1.assign(0x110000, false);
        char buf[4096];
        int lineno = 0, part = -1;
        std::string version;
        while (std::fgets(buf, sizeof buf, p)) {
            lineno++;
            std::string line(buf);
            if (lineno == 1) version = line;
            if (line[0] == '@') {
                part = line[5] - '0';
                continue;
            }
            if (line[0] == '#' || line[0] == '\n') continue;
            TestLine t;
            t.line = lineno;
            t.part = part;
            size_t at = 0;
            for (int i = 0; i < 5; i++) {
                size_t semi = line.find(';', at);
                t.c[i] = parse_hex(line.substr(at, semi - at));
                at = semi + 1;
            }
            if (part == 1 && t.c[0].size() == 1) f.in_part1[t.c[0][0]] = true;
            f.lines.push_back(t);
        }
        if (pclose(p) != 0 || f.lines.size() < 10000) {
            f.why = "bzip2 could not decompress " + path;
            f.lines.clear();
            return f;
        }
        if (version.find(std::string("NormalizationTest-") + kestrel::text::tables::kUnicodeVersion) ==
            std::string::npos) {
            f.why = "NormalizationTest.txt is of another Unicode version than the tables: " + version;
            f.lines.clear();
            return f;
        }
        f.loaded = true;
        return f;
    }();
    return file;
}

// What the conformance clauses ask of form f for a line: for each column,
// the column its normalization must equal.
int expected_column(int form, int column) {
    switch (form) {
        case 0:
            return column < 3 ? 2 : 4;  // NFD: c3 or c5
        case 1:
            return 4;  // NFKD: c5
        case 2:
            return column < 3 ? 1 : 3;  // NFC: c2 or c4
        default:
            return 3;  // NFKC: c4
    }
}

// Every line, every form, every column, in the splits given.
void check_file(const char *what, const std::vector<size_t> &pieces, size_t cap) {
    const TestFile &file = test_file();
    if (!file.loaded) GTEST_SKIP() << file.why;
    size_t failures = 0;
    for (const TestLine &t : file.lines) {
        for (int f = 0; f < 4; f++) {
            for (int col = 0; col < 5; col++) {
                const Text &want = t.c[expected_column(f, col)];
                Text got = stream(kForms[f], t.c[col], pieces, cap);
                if (got != want && failures++ < 20)
                    ADD_FAILURE() << what << ": line " << t.line << ": " << kFormNames[f] << "(" << hex(t.c[col])
                                  << ") = " << hex(got) << ", want " << hex(want);
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

TEST(NormalizationTest, WholeLines) { check_file("whole", {}, 4 * Normalizer::kMaxGroup); }

TEST(NormalizationTest, OneCodePointAtATime) { check_file("one at a time", {1}, Normalizer::kMaxGroup); }

TEST(NormalizationTest, SplitsOfTwoAndThree) { check_file("pieces of 2 and 3", {2, 3, 1}, Normalizer::kMaxGroup + 1); }

// Every line once more, at every split into two pieces.
TEST(NormalizationTest, EveryTwoPieceSplit) {
    const TestFile &file = test_file();
    if (!file.loaded) GTEST_SKIP() << file.why;
    size_t failures = 0;
    for (const TestLine &t : file.lines) {
        for (int f = 0; f < 4; f++) {
            const Text &in = t.c[0];
            const Text &want = t.c[expected_column(f, 0)];
            for (size_t split = 1; split < in.size(); split++) {
                Text got = stream(kForms[f], in, {split, 0});
                if (got != want && failures++ < 20)
                    ADD_FAILURE() << "line " << t.line << " split at " << split << ": " << kFormNames[f] << "("
                                  << hex(in) << ") = " << hex(got);
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

// All the lines as one text, separated by line feeds, fed in random pieces.
TEST(NormalizationTest, OneStreamRandomSplits) {
    const TestFile &file = test_file();
    if (!file.loaded) GTEST_SKIP() << file.why;
    std::mt19937 rng(21);
    for (int f = 0; f < 4; f++) {
        Text in, want;
        for (const TestLine &t : file.lines) {
            for (int col = 0; col < 5; col++) {
                in.insert(in.end(), t.c[col].begin(), t.c[col].end());
                in.push_back('\n');
                const Text &w = t.c[expected_column(f, col)];
                want.insert(want.end(), w.begin(), w.end());
                want.push_back('\n');
            }
        }
        std::vector<size_t> pieces;
        for (int i = 0; i < 1000; i++) pieces.push_back(1 + rng() % 40);
        for (size_t cap : {Normalizer::kMaxGroup, size_t(4096)}) {
            Text got = stream(kForms[f], in, pieces, cap);
            ASSERT_EQ(got.size(), want.size()) << kFormNames[f];
            EXPECT_TRUE(got == want) << kFormNames[f] << " differs at "
                                     << (std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
        }
    }
}

// Conformance clause 2: every other assigned code point is left alone by
// all four forms.
TEST(NormalizationTest, EveryOtherCharacterUnchanged) {
    const TestFile &file = test_file();
    if (!file.loaded) GTEST_SKIP() << file.why;
    std::string path = ucd_dir() + "/UnicodeData.txt";
    FILE *u = std::fopen(path.c_str(), "r");
    if (!u) GTEST_SKIP() << path << " is missing";
    std::vector<bool> assigned(0x110000, false);
    char buf[1024];
    long first = -1;
    while (std::fgets(buf, sizeof buf, u)) {
        long cp = std::strtol(buf, nullptr, 16);
        std::string line(buf);
        if (line.find(", First>") != std::string::npos) {
            first = cp;
            continue;
        }
        for (long c = line.find(", Last>") != std::string::npos ? first : cp; c <= cp; c++) assigned[c] = true;
    }
    std::fclose(u);
    size_t failures = 0, checked = 0;
    for (ucs4_t c = 0; c < 0x110000; c++) {
        if (!assigned[c] || file.in_part1[c] || (c >= 0xD800 && c < 0xE000)) continue;
        checked++;
        for (int f = 0; f < 4; f++) {
            Text got = stream(kForms[f], {c}, {});
            if (got != Text{c} && failures++ < 20)
                ADD_FAILURE() << kFormNames[f] << "(" << hex({c}) << ") = " << hex(got);
        }
    }
    EXPECT_GT(checked, 200000u);
    EXPECT_EQ(failures, 0u);
}

// ---------------------------------------------------------------------------
// Groups and bounds, without the data file.

// A group is the normalized form of the input characters it stands for
// (and a joiner after them when a run was cut).
void check_groups(Form f, const Text &in, const std::vector<size_t> &pieces, size_t cap) {
    std::vector<Group> groups = stream_groups(f, in, pieces, cap);
    size_t begin = 0;
    for (const Group &g : groups) {
        Text part(in.begin() + long(begin), in.begin() + long(g.input_end));
        Text want = whole(f, part);
        if (g.joiner) want.push_back(Normalizer::kJoiner);
        ASSERT_EQ(hex(g.out), hex(want)) << "the group for input " << begin << ".." << g.input_end;
        begin = g.input_end;
    }
}

Text repeat(const Text &unit, size_t times) {
    Text t;
    for (size_t i = 0; i < times; i++) t.insert(t.end(), unit.begin(), unit.end());
    return t;
}

TEST(Normalizer, LongRunsOfMarksAreCutEveryThirty) {
    // 'a' and 100 marks of two classes, out of order: the first 30 are
    // ordered and composed, then a joiner, and so on.
    Text in{'a'};
    for (int i = 0; i < 100; i++) in.push_back(i % 2 ? 0x0301 : 0x0316);
    in.push_back('b');
    for (Form f : kForms) {
        for (size_t cap : {Normalizer::kMaxGroup, size_t(1000)}) {
            Text got = stream(f, in, {1}, cap);
            Text want;
            // The stream-safe text: a joiner before every 31st mark.
            Text safe{'a'};
            for (int i = 0; i < 100; i++) {
                if (i && i % 30 == 0) safe.push_back(Normalizer::kJoiner);
                safe.push_back(in[size_t(i) + 1]);
            }
            safe.push_back('b');
            EXPECT_EQ(hex(got), hex(whole(f, safe)));
            check_groups(f, in, {7}, cap);
        }
    }
}

TEST(Normalizer, MarksWithoutABaseAndAtTheStart) {
    Text in = repeat({0x0301, 0x0316}, 40);
    for (Form f : kForms) {
        std::vector<Group> g = stream_groups(f, in, {3}, Normalizer::kMaxGroup);
        size_t joiners = 0;
        for (const Group &x : g) joiners += x.joiner;
        EXPECT_EQ(joiners, 2u);
        check_groups(f, in, {1}, Normalizer::kMaxGroup);
    }
}

TEST(Normalizer, RunsOfStartersThatCombineStayBounded) {
    // Hangul vowels after a leading consonant, and vowel after vowel: each
    // may combine with the one before, none is a boundary in NFC.
    for (const Text &unit : {Text{0x1161}, Text{0x1100, 0x1161, 0x11A8, 0x1161}, Text{0x0B47, 0x0B3E, 0x0B3E}}) {
        Text in = repeat(unit, 300);
        for (Form f : kForms) {
            Text got = stream(f, in, {5}, Normalizer::kMaxGroup);
            EXPECT_EQ(hex(got), hex(whole(f, in)));
            check_groups(f, in, {1}, Normalizer::kMaxGroup);
        }
    }
}

TEST(Normalizer, CompatibilityExpansionsAtSmallestRoom) {
    // U+FDFA expands to 18 code points in NFKD; a run of them with marks.
    Text in = repeat({0xFDFA, 0x0301, 0x0300, 0x0327}, 50);
    for (Form f : kForms) {
        EXPECT_EQ(hex(stream(f, in, {1}, Normalizer::kMaxGroup)), hex(whole(f, in)));
        check_groups(f, in, {2}, Normalizer::kMaxGroup);
    }
}

TEST(Normalizer, JoinedPairsStayInOneGroup) {
    // Tags with kTagJoin: a pair must come out in one group even where a
    // boundary lies between its halves.
    Normalizer norm;
    for (Form f : kForms) {
        norm.init(f);
        // Starters left alone, a starter and a mark, a character every form
        // changes (the angstrom sign) before a starter.
        Char in[] = {{'a', 1 | kTagJoin},    {'b', 1}, {'c', 2 | kTagJoin}, {0x0301, 2}, {'d', 3},
                     {0x212B, 4 | kTagJoin}, {'e', 4}};
        Char out[Normalizer::kMaxGroup * 2];
        Normalizer::Fed r = norm.feed(in, 7, out, sizeof out / sizeof *out);
        EXPECT_EQ(r.taken, 7u);
        size_t w = r.written;
        size_t d = norm.drain(out + w, sizeof out / sizeof *out - w);
        w += d;
        std::vector<uint32_t> ends;
        for (size_t i = 0; i < w; i++)
            if (!(out[i].tag & kTagJoin)) ends.push_back(out[i].tag);
        EXPECT_EQ(ends, (std::vector<uint32_t>{1, 2, 3, 4})) << int(f);
    }
}

// The engine's side: encode the output into a target that fails at some
// characters and has little room, rewinding and feeding again from where it
// stood, as the engine steps back in its input.  The text that comes out
// must be the same as in one go, and the input characters dealt with must
// match the output.
TEST(Normalizer, RewindAfterAPartialWrite) {
    std::mt19937 rng(7);
    const Text alphabet{'a',    'e',    'o',    0x0301, 0x0300, 0x0323, 0x0327, 0x00E9, 0x1E0D,
                        0x1100, 0x1161, 0x11A8, 0xAC00, 0x212B, 0x0344, 0xFB01, 0x00A0, ' '};
    for (int round = 0; round < 300; round++) {
        Text in;
        size_t len = 1 + rng() % 60;
        for (size_t i = 0; i < len; i++) in.push_back(alphabet[rng() % alphabet.size()]);
        for (Form f : kForms) {
            Text want = whole(f, in);
            Normalizer norm;
            norm.init(f);
            Text got;
            size_t dealt = 0;  // input characters whose output is written
            size_t pos = 0;    // input characters taken (written or held)
            std::vector<Char> out(Normalizer::kMaxGroup);
            bool draining = false;
            for (int guard = 0; guard < 100000; guard++) {
                // A chunk of up to 5 characters, tagged by offset in the chunk.
                size_t n = std::min<size_t>(in.size() - pos, 1 + rng() % 5);
                if (n == 0) draining = true;
                std::vector<Char> chunk(n);
                for (size_t i = 0; i < n; i++) chunk[i] = {in[pos + i], uint32_t(i + 1)};
                norm.retag(0);
                size_t held_before = norm.held();
                size_t written;
                size_t taken = 0;
                if (draining) {
                    written = norm.drain(out.data(), out.size());
                    ASSERT_NE(written, Normalizer::kNoRoom);
                } else {
                    Normalizer::Fed r = norm.feed(chunk.data(), n, out.data(), out.size());
                    written = r.written;
                    taken = r.taken;
                }
                // The target takes a random number of whole groups.
                size_t w = 0;
                std::vector<size_t> ends;
                for (size_t i = 0; i < written; i++)
                    if (!(out[i].tag & kTagJoin)) ends.push_back(i + 1);
                if (!ends.empty() && rng() % 3 == 0) {
                    size_t g = rng() % (ends.size() + 1);
                    w = g ? ends[g - 1] : 0;
                } else {
                    w = written;
                }
                for (size_t i = 0; i < w; i++) got.push_back(out[i].uc);
                size_t from_carried = norm.carried_done(w);
                ASSERT_LE(from_carried, held_before);
                size_t offset = w ? (out[w - 1].tag & ~kTagJoin) : 0;
                dealt += from_carried + offset;
                if (w < written) {
                    norm.rewind(w);
                    pos += offset;  // step back to just behind the last group written
                    draining = false;
                } else {
                    pos += taken;
                    if (draining) break;
                }
                ASSERT_EQ(dealt + norm.held(), pos) << "taken = dealt with + held";
            }
            EXPECT_EQ(hex(got), hex(want)) << kFormNames[unsigned(f)] << "(" << hex(in) << ")";
            EXPECT_EQ(dealt, in.size());
            EXPECT_EQ(norm.held(), 0u);
        }
    }
}

TEST(Normalizer, HelpersAgreeWithTheStream) {
    std::mt19937 rng(3);
    const Text alphabet{'A',    0x0308, 0x0304, 0x0345, 0x03B1,  0x0313,  0x1FB3, 0x0F71,
                        0x0F72, 0x0F74, 0x0F73, 0x0F75, 0x1100,  0x1161,  0x11A8, 0x3099,
                        0x304B, 0xFF76, 0xFF9E, 0x2126, 0x1D15E, 0x1D165, 0x00C5};
    for (int round = 0; round < 2000; round++) {
        Text in;
        size_t len = 1 + rng() % 20;
        for (size_t i = 0; i < len; i++) in.push_back(alphabet[rng() % alphabet.size()]);
        for (Form f : kForms) {
            Text once = whole(f, in);
            EXPECT_EQ(hex(stream(f, in, {1})), hex(once));
            EXPECT_EQ(hex(whole(f, once)), hex(once)) << "not idempotent";
        }
    }
}

// Random texts of the characters that normalization touches, against ICU's
// normalizer (tools/icu_oracle; skipped where it is not built).
TEST(Normalizer, RandomTextsAgainstIcu) {
    std::string oracle = icu_oracle_path();
    if (oracle.empty()) GTEST_SKIP() << "tools/icu_oracle is not built";
    using namespace kestrel::text;
    Text alphabet{'a', 'e', 'A', ' ', 0x3042};
    for (ucs4_t c = 0; c < 0x30000; c++)
        if (!(c >= 0xD800 && c < 0xE000) && properties(c) != tables::kDefault && (c % 7 == 0 || combining_class(c)))
            alphabet.push_back(c);
    std::mt19937 rng(15);
    std::vector<Text> texts(20000);
    for (Text &t : texts) {
        size_t len = 1 + rng() % 12;
        for (size_t i = 0; i < len; i++) t.push_back(alphabet[rng() % alphabet.size()]);
    }
    for (int f = 0; f < 4; f++) {
        std::vector<Text> want = icu_transform(oracle, kFormNames[f], texts);
        ASSERT_EQ(want.size(), texts.size());
        size_t failures = 0;
        for (size_t i = 0; i < texts.size(); i++) {
            Text got = stream(kForms[f], texts[i], {1 + rng() % 3, 0}, Normalizer::kMaxGroup);
            if (got != want[i] && failures++ < 20)
                ADD_FAILURE() << kFormNames[f] << "(" << hex(texts[i]) << ") = " << hex(got) << ", ICU "
                              << hex(want[i]);
        }
        EXPECT_EQ(failures, 0u) << kFormNames[f];
    }
}

TEST(Normalizer, Properties) {
    using namespace kestrel::text;
    EXPECT_EQ(combining_class(0x0301), 230u);
    EXPECT_EQ(combining_class(0x0316), 220u);
    EXPECT_EQ(combining_class('a'), 0u);
    EXPECT_TRUE(is_mark(0x0301));
    EXPECT_TRUE(is_mark(0xE0100));
    EXPECT_FALSE(is_mark(0xE0020));
    EXPECT_FALSE(is_mark('a'));
    ucs4_t d[kMaxDecomposition];
    EXPECT_EQ(decompose(0x1E9B, false, d), 2u);  // long s with dot above
    EXPECT_EQ(decompose(0x1E9B, true, d), 2u);   // s, dot above
    EXPECT_EQ(d[0], 's');
    EXPECT_EQ(decompose(0xD4DB, false, d), 3u);  // Hangul LVT
    EXPECT_EQ(Text(d, d + 3), (Text{0x1111, 0x1171, 0x11B6}));
    EXPECT_EQ(compose_pair('e', 0x0301), 0x00E9u);
    EXPECT_EQ(compose_pair(0x1111, 0x1171), 0xD4CCu);
    EXPECT_EQ(compose_pair(0xD4CC, 0x11B6), 0xD4DBu);
    EXPECT_EQ(compose_pair(0xD4DB, 0x11B6), 0u);
    EXPECT_EQ(compose_pair(0x0915, 0x093C), 0u);  // excluded from composition
    EXPECT_EQ(decompose(0xFDFA, true, d), 18u);
}

}  // namespace
