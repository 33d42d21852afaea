// The East Asian encodings through the library: real text both ways, splits
// and tiny output room, held-back pair bases, SO/SI state, and the component
// character sets.  The whole repertoires are checked against the oracles in
// tests/oracle/cjk_*_test.py.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cjk/charsets.h"
#include "codec.h"
#include "conversion.h"
#include "kestrel.h"

namespace {

using kestrel::ucs4_t;
using Bytes = std::string;

struct Result {
    Bytes out;
    int err;          // 0 or the errno of the first failure
    size_t consumed;  // input taken when it failed
};

// Converts `in` in one call per piece (`split` bytes each, 0 for all at
// once) with output room `room` per call, then flushes.
Result run(const char *to, const char *from, const Bytes &in, size_t split = 0, size_t room = 1 << 16) {
    verov_t cd = verov_open(to, from);
    EXPECT_NE(cd, (verov_t)(-1)) << from << " -> " << to;
    Result res{{}, 0, 0};
    if (cd == (verov_t)(-1)) return res;
    Bytes pending;
    size_t pos = 0;
    std::vector<char> buf(room);
    auto drain = [&](const char **ip, size_t *il) {
        for (size_t size = room;;) {
            char *op = buf.data();
            size_t ol = size;
            size_t before = il ? *il : 0;
            size_t r = verov(cd, ip, il, &op, &ol);
            res.out.append(buf.data(), size - ol);
            if (r != size_t(-1)) return 0;
            if (errno != E2BIG) return errno;
            // No progress: the next character needs more room than a call
            // gives; offer more for this one call only.
            if (size == ol && (il ? *il : 0) == before)
                buf.resize(size *= 2);
            else
                size = room;
        }
    };
    while (pos < in.size() || !pending.empty()) {
        size_t take = split ? std::min(split, in.size() - pos) : in.size() - pos;
        pending.append(in, pos, take);
        pos += take;
        const char *ip = pending.data();
        size_t il = pending.size();
        int e = drain(&ip, &il);
        size_t used = pending.size() - il;
        if (e == EINVAL && pos < in.size()) {
            pending.erase(0, used);
            continue;
        }
        if (e) {
            res.err = e;
            res.consumed = pos - pending.size() + used;
            verov_close(cd);
            return res;
        }
        pending.erase(0, used);
        if (pos == in.size()) break;
    }
    int e = drain(nullptr, nullptr);
    if (e) res.err = e;
    verov_close(cd);
    return res;
}

Bytes hex(const Bytes &b) {
    static const char d[] = "0123456789abcdef";
    Bytes s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

Bytes unhex(const char *h) {
    Bytes b;
    for (; h[0] && h[1]; h += 2) {
        auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        b += char(v(h[0]) << 4 | v(h[1]));
    }
    return b;
}

// Real text, one paragraph per language.
const char kJapanese[] = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
                         "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。"
                         "「東京都」の天気は晴れ、気温は２５度です。ｶﾀｶﾅもＡＢＣも使えます。\n";
const char kChinese[] = "中华人民共和国的首都是北京。我们今天学习汉字的历史：从甲骨文到楷书，"
                        "汉字经历了数千年的演变。简体字在一九五六年公布。\n";
const char kTraditional[] = "臺灣的首都是臺北市。我們今天學習漢字的歷史：從甲骨文到楷書，"
                            "漢字經歷了數千年的演變。\n";
const char kKorean[] = "대한민국의 수도는 서울입니다. 한글은 세종대왕이 1443년에 창제하였으며, "
                       "오늘날 한국어를 적는 데 쓰입니다. 漢字도 함께 씁니다.\n";
const char kHongKong[] = "香港特別行政區的粵語字：冇、嘅、咗、啲、嚟、佢。\n";

struct TextCase {
    const char *encoding;
    const char *text;
};

const TextCase kTexts[] = {
    {"EUC-JP", kJapanese},
    {"SHIFT_JIS", kJapanese},
    {"CP932", kJapanese},
    {"EUC-JISX0213", kJapanese},
    {"EUC-JIS-2004", kJapanese},
    {"SHIFT_JISX0213", kJapanese},
    {"SHIFT_JIS-2004", kJapanese},
    {"IBM-943_P15A-2003", kJapanese},
    {"IBM-33722_P12A_P12A-2009_U2", kJapanese},
    {"EUC-JP-2007", kJapanese},
    {"IBM-930_P120-1999", kJapanese},
    {"IBM-939_P120-1999", kJapanese},
    {"IBM-1399_P110-2003", kJapanese},
    {"GB2312", kChinese},
    {"GBK", kChinese},
    {"CP936", kChinese},
    {"GB18030", kChinese},
    {"GB18030-2005", kChinese},
    {"GB18030", kTraditional},
    {"GBK", kTraditional},
    {"IBM-1383_P110-1999", kChinese},
    {"IBM-935_P110-1999", kChinese},
    {"IBM-1388_P103-2001", kChinese},
    {"BIG5", kTraditional},
    {"CP950", kTraditional},
    {"BIG5-HKSCS", kTraditional},
    {"BIG5-HKSCS", kHongKong},
    {"EUC-TW", kTraditional},
    {"IBM-964_P110-1999", kTraditional},
    {"IBM-937_P110-1999", kTraditional},
    {"GB18030", kHongKong},
    {"EUC-KR", kKorean},
    {"CP949", kKorean},
    {"JOHAB", kKorean},
    {"IBM-970_P110_P110-2006_U2", kKorean},
    {"WINDOWS-949-2000", kKorean},
    {"IBM-933_P110-1995", kKorean},
    {"IBM-1364_P110-2007", kKorean},
    {"GB18030", kKorean},
};

TEST(CjkText, ParagraphsRoundTrip) {
    for (const TextCase &t : kTexts) {
        SCOPED_TRACE(t.encoding);
        Result enc = run(t.encoding, "UTF-8", t.text);
        ASSERT_EQ(enc.err, 0);
        ASSERT_FALSE(enc.out.empty());
        Result dec = run("UTF-8", t.encoding, enc.out);
        ASSERT_EQ(dec.err, 0);
        EXPECT_EQ(dec.out, t.text);
        // Fed a byte at a time, and with room for one byte of output at a
        // time, both directions give the same.
        EXPECT_EQ(run("UTF-8", t.encoding, enc.out, 1).out, t.text);
        EXPECT_EQ(run("UTF-8", t.encoding, enc.out, 0, 1).out, t.text);
        EXPECT_EQ(run(t.encoding, "UTF-8", t.text, 1).out, enc.out);
        EXPECT_EQ(run(t.encoding, "UTF-8", t.text, 0, 1).out, enc.out);
        for (size_t split = 2; split < 8; split++)
            EXPECT_EQ(run("UTF-8", t.encoding, enc.out, split).out, t.text) << split;
    }
}

TEST(CjkText, KnownBytes) {
    struct Case {
        const char *encoding, *text, *bytes;
    } cases[] = {
        {"EUC-JP", "日本", "c6fccbdc"},
        {"SHIFT_JIS", "日本", "93fa967b"},
        {"SHIFT_JIS", "\\~", "5c7e"},
        {"SHIFT_JISX0213", "¥‾", "5c7e"},
        {"CP932", "①", "8740"},
        {"EUC-JP", "丂", "8fb0a1"},  // JIS X 0212
        {"GB2312", "中文", "d6d0cec4"},
        {"CP936", "€", "80"},
        {"GB18030", "€", "a2e3"},
        {"GB18030", "😀", "9439fc36"},
        {"BIG5", "中文", "a4a4a4e5"},
        {"EUC-TW", "中", "c4e3"},
        {"EUC-TW", "乂", "8ea2a1a1"},
        {"EUC-KR", "한국", "c7d1b1b9"},
        {"EUC-KR", "똠", "a4d4a4a8a4c7a4b1"},  // make-up sequence
        {"CP949", "똠", "8c63"},
        {"JOHAB", "한", "d065"},
        {"IBM-939_P120-1999", "日本a", "0e456245660f81"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        EXPECT_EQ(hex(run(c.encoding, "UTF-8", c.text).out), c.bytes);
        EXPECT_EQ(run("UTF-8", c.encoding, unhex(c.bytes)).out, c.text);
    }
}

// Undecodable input: EILSEQ at the first byte of the bad unit, everything
// before it converted; and the unit as the decoder delimits it.
TEST(CjkErrors, Undecodable) {
    struct Case {
        const char *encoding, *bytes;
        size_t at;
        const char *before;
    } cases[] = {
        {"SHIFT_JIS", "41812041", 1, "A"},                                             // bad trail: the lead alone
        {"SHIFT_JIS", "41854041", 1, "A"},                                             // unassigned code of valid form
        {"EUC-JP", "418f4141", 1, "A"},                                                // prefix without a lead
        {"EUC-JP", "41a1", 1, "A"},                                                    // incomplete: see Truncated
        {"EUC-TW", "8ea8a1a1", 0, ""},                                                 // no such plane
        {"GB18030", "41813041", 1, "A"},                                               // four-byte form broken off
        {"GB18030", "4180", 1, "A"},                                                   // 0x80 is no character
        {"BIG5", "41a17f", 1, "A"},        {"IBM-930_P120-1999", "c10e40c1", 2, "A"},  // in SO: 0x40 0xC1 is no code
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.bytes);
        Result r = run("UTF-8", c.encoding, unhex(c.bytes));
        if (std::string(c.bytes) == "41a1") {
            EXPECT_EQ(r.err, EINVAL);
            continue;
        }
        EXPECT_EQ(r.err, EILSEQ);
        EXPECT_EQ(r.consumed, c.at);
        EXPECT_EQ(r.out, c.before);
    }
}

// A code cut off by the end of the input is EINVAL, none of it consumed;
// given the rest in a second call, conversion goes on.
TEST(CjkErrors, Truncated) {
    struct Case {
        const char *encoding, *lead, *code;
        size_t shift;  // bytes before the code that only change state
    } cases[] = {
        {"EUC-JP", "41", "8fb0a1", 0},
        {"EUC-JP", "41", "8eb1", 0},
        {"SHIFT_JIS", "41", "93fa", 0},
        {"GB18030", "41", "9439fc36", 0},
        {"EUC-TW", "41", "8ea2a1a1", 0},
        {"BIG5-HKSCS", "41", "8862", 0},
        {"JOHAB", "41", "d065", 0},
        {"EUC-KR", "41", "b0a1", 0},  // (make-up sequences cut short: cjk_kr_test)
        {"IBM-930_P120-1999", "c1", "0e4562", 1},
    };
    for (const Case &c : cases) {
        Bytes lead = unhex(c.lead), code = unhex(c.code);
        Bytes whole_in = lead;
        whole_in.append(code);
        Result whole = run("UTF-8", c.encoding, whole_in);
        Result head = run("UTF-8", c.encoding, lead);
        ASSERT_EQ(whole.err, 0) << c.encoding;
        for (size_t k = 1 + c.shift; k < code.size(); k++) {
            SCOPED_TRACE(std::string(c.encoding) + " cut at " + std::to_string(k));
            verov_t cd = verov_open("UTF-8", c.encoding);
            Bytes in = lead;
            in.append(code, 0, k);
            const char *ip = in.data();
            size_t il = in.size();
            char out[64];
            char *op = out;
            size_t ol = sizeof out;
            EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), size_t(-1));
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(il, k - c.shift);
            EXPECT_EQ(Bytes(out, op), head.out);
            Bytes rest = in.substr(in.size() - il) + code.substr(k);
            ip = rest.data();
            il = rest.size();
            EXPECT_NE(verov(cd, &ip, &il, &op, &ol), size_t(-1));
            EXPECT_EQ(verov(cd, nullptr, nullptr, &op, &ol), 0u);
            EXPECT_EQ(Bytes(out, op), whole.out);
            verov_close(cd);
        }
    }
}

// Codes that stand for two code points are written whole or not at all.
TEST(CjkPairs, DecodedPairsStayTogether) {
    const char *cases[][3] = {
        {"BIG5-HKSCS", "8862", "c38acc84"},        // Ê̄
        {"EUC-JIS-2004", "a4f7", "e3818be3829a"},  // か゚
        {"SHIFT_JIS-2004", "82f5", "e3818be3829a"},
        {"IBM-1390_P110-2003", "0eecb50f", "e3818be3829a"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c[0]);
        Bytes in = unhex(c[1]);
        Bytes both = unhex(c[2]);
        for (size_t room = 0; room < both.size(); room++) {
            verov_t cd = verov_open("UTF-8", c[0]);
            const char *ip = in.data();
            size_t il = in.size();
            char out[16];
            char *op = out;
            size_t ol = room;
            EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), size_t(-1));
            EXPECT_EQ(errno, E2BIG);
            // Nothing of the code is taken (a shift before it may be).
            size_t shift = in[0] == '\x0e' ? 1 : 0;
            EXPECT_GE(il, in.size() - shift) << room;
            EXPECT_EQ(op, out);
            ol = sizeof out;
            EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), 0u);
            EXPECT_EQ(Bytes(out, op), both);
            verov_close(cd);
        }
        EXPECT_EQ(run("UTF-8", c[0], in).out, both);
        EXPECT_EQ(run(c[0], "UTF-8", both).out, in);
        EXPECT_EQ(run(c[0], "UTF-8", both, 1, 1).out, in);
    }
}

// The encoder holds a pair's base back until the next character shows
// whether they combine; the flush writes it.
TEST(CjkPairs, HeldBase) {
    verov_t cd = verov_open("EUC-JIS-2004", "UTF-8");
    Bytes in = "か";
    const char *ip = in.data();
    size_t il = in.size();
    char out[16];
    char *op = out;
    size_t ol = sizeof out;
    EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(il, 0u);
    EXPECT_EQ(op, out);           // held back
    Bytes mark = "\xe3\x82\x9a";  // U+309A
    ip = mark.data();
    il = mark.size();
    EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(hex(Bytes(out, op)), "a4f7");
    // A base, then the flush with no room: E2BIG, and the base stays held.
    op = out;
    ip = in.data();
    il = in.size();
    EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), 0u);
    size_t zero = 1;
    char *op1 = op;
    EXPECT_EQ(verov(cd, nullptr, nullptr, &op1, &(zero = 1)), size_t(-1));
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(verov(cd, nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(hex(Bytes(out, op)), "a4ab");
    // A reset forgets a held base.
    op = out;
    ip = in.data();
    il = in.size();
    EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), 0u);
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(verov(cd, nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(op, out);
    verov_close(cd);
    // A base before a character the target lacks: the base is written,
    // then EILSEQ at that character.
    Result r = run("EUC-JIS-2004", "UTF-8", "かA\xea\xb0\x80");  // U+AC00
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, 4u);
    EXPECT_EQ(hex(r.out), "a4ab41");
    r = run("EUC-JIS-2004", "UTF-8", "か\xea\xb0\x80");
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, 3u);
    EXPECT_EQ(hex(r.out), "a4ab");
}

int count_hook(const char *to, const char *from, const Bytes &in) {
    verov_t cd = verov_open(to, from);
    int n = 0;
    verov_hooks h{[](unsigned int, void *d) { ++*static_cast<int *>(d); }, nullptr, &n};
    kestrelctl(cd, KESTREL_SET_HOOKS, &h);
    const char *ip = in.data();
    size_t il = in.size();
    char out[256];
    char *op = out;
    size_t ol = sizeof out;
    verov(cd, &ip, &il, &op, &ol);
    verov(cd, nullptr, nullptr, &op, &ol);
    verov_close(cd);
    return n;
}

TEST(CjkPairs, HookPerCodePoint) {
    EXPECT_EQ(count_hook("UTF-8", "BIG5-HKSCS", unhex("88628866")), 3);
    EXPECT_EQ(count_hook("EUC-JIS-2004", "UTF-8", "か\xe3\x82\x9aか"), 3);
}

// SO/SI: the shift state lives in the descriptor.
TEST(CjkEbcdic, ShiftState) {
    EXPECT_EQ(hex(run("IBM-939_P120-1999", "UTF-8", "日本日").out), "0e4562456645620f");
    EXPECT_EQ(hex(run("IBM-939_P120-1999", "UTF-8", "a日").out), "810e45620f");
    // Decoding keeps the shift across calls; a reset returns to SI.
    verov_t cd = verov_open("UTF-8", "IBM-939_P120-1999");
    Bytes a = unhex("0e4562"), b = unhex("4566");
    char out[32];
    char *op = out;
    size_t ol = sizeof out;
    const char *ip = a.data();
    size_t il = a.size();
    verov(cd, &ip, &il, &op, &ol);
    ip = b.data();
    il = b.size();
    verov(cd, &ip, &il, &op, &ol);
    EXPECT_EQ(Bytes(out, op), "日本");
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    Bytes c = unhex("81");
    ip = c.data();
    il = c.size();
    verov(cd, &ip, &il, &op, &ol);
    EXPECT_EQ(Bytes(out, op), "日本a");
    verov_close(cd);
    // The final SI does not fit: E2BIG at the flush.
    cd = verov_open("IBM-939_P120-1999", "UTF-8");
    Bytes t = "日";
    ip = t.data();
    il = t.size();
    op = out;
    ol = 3;
    EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(verov(cd, nullptr, nullptr, &op, &ol), size_t(-1));
    EXPECT_EQ(errno, E2BIG);
    ol = 1;
    EXPECT_EQ(verov(cd, nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(hex(Bytes(out, op)), "0e45620f");
    verov_close(cd);
}

TEST(CjkNames, CanonicalAndAliases) {
    const char *cases[][2] = {
        {"eucjp", "EUC-JP"},
        {"sjis", "SHIFT_JIS"},
        {"ms_kanji", "CP932"},  // Microsoft's Shift_JIS, as Python has it
        {"windows-31j", "CP932"},
        {"euc-cn", "GB2312"},
        {"EUCCN", "GB2312"},
        {"csgb2312", "GB2312"},
        {"cp936", "CP936"},
        {"ms936", "CP936"},
        {"gbk", "GBK"},
        {"gb18030", "GB18030"},
        {"GB18030-2005", "GB18030-2005"},
        {"big-5", "BIG5"},
        {"csbig5", "BIG5"},
        {"big5hkscs", "BIG5-HKSCS"},
        {"cp950", "CP950"},
        {"euc_kr", "EUC-KR"},
        {"uhc", "CP949"},
        {"windows-949", "CP949"},
        {"ksc_5601", "EUC-KR"},
        {"johab", "JOHAB"},
        {"euc-tw", "EUC-TW"},
        {"euc-jis-2004", "EUC-JIS-2004"},
        {"Shift_JIS-2004", "SHIFT_JIS-2004"},
        {"ibm-943", "IBM-943_P130-1999"},
        {"cp930", "IBM-930_P120-1999"},
    };
    for (auto &c : cases) EXPECT_STREQ(verov_canonicalize(c[0]), c[1]) << c[0];
}

// The component sets: every position decodes and encodes back.
TEST(CjkCharsets, EveryPositionRoundTrips) {
    using namespace kestrel::cjk;
    int counts[unsigned(Charset::kCount)] = {};
    for (unsigned cs = 0; cs < unsigned(Charset::kCount); cs++) {
        for (unsigned r = 0x21; r <= 0x7E; r++)
            for (unsigned c = 0x21; c <= 0x7E; c++) {
                ucs4_t u[2];
                int n = charset_decode(Charset(cs), r, c, u);
                if (n == 0) continue;
                counts[cs]++;
                if (n == 1) {
                    uint16_t rc = charset_encode(Charset(cs), u[0]);
                    ASSERT_NE(rc, 0) << cs << " " << r << " " << c;
                    ucs4_t v[2];
                    ASSERT_EQ(charset_decode(Charset(cs), rc >> 8, rc & 0xFF, v), 1);
                    EXPECT_EQ(v[0], u[0]);
                } else {
                    const EncPair *p = charset_pair_first(Charset(cs), u[0]);
                    ASSERT_NE(p, nullptr);
                    EXPECT_EQ(charset_pair_code(p, u[1]), r << 8 | c);
                }
            }
    }
    EXPECT_EQ(counts[unsigned(Charset::kGb2312)], 7445);
    EXPECT_EQ(counts[unsigned(Charset::kKsc5601)], 8226);  // with the 1998 euro and (R)
    EXPECT_EQ(counts[unsigned(Charset::kCnsPlane1)], 5860);
    EXPECT_GT(counts[unsigned(Charset::kJisX0213Plane1)], counts[unsigned(Charset::kJisX0208)]);
    EXPECT_GT(counts[unsigned(Charset::kCnsPlane7)], 6000);
    EXPECT_GT(counts[unsigned(Charset::kIsoIr165)], counts[unsigned(Charset::kGb2312)]);
}

TEST(CjkCharsets, KnownPositions) {
    using namespace kestrel::cjk;
    struct Case {
        Charset cs;
        unsigned rc;
        ucs4_t u0, u1;
    } cases[] = {
        {Charset::kJisX0208, 0x3021, 0x4E9C, 0},        {Charset::kJisX0208, 0x2140, 0xFF3C, 0},
        {Charset::kJisX0212, 0x3021, 0x4E02, 0},        {Charset::kJisX0213Plane1, 0x2477, 0x304B, 0x309A},
        {Charset::kJisX0213Plane2, 0x2121, 0x20089, 0}, {Charset::kGb2312, 0x3021, 0x554A, 0},
        {Charset::kKsc5601, 0x3021, 0xAC00, 0},         {Charset::kCnsPlane1, 0x4421, 0x4E00, 0},
        {Charset::kCnsPlane2, 0x2121, 0x4E42, 0},       {Charset::kCnsPlane3, 0x2121, 0x4E28, 0},
        {Charset::kIsoIr165, 0x2F21, 0x32C0, 0},
    };
    for (const Case &c : cases) {
        ucs4_t u[2] = {0, 0};
        int n = charset_decode(c.cs, c.rc >> 8, c.rc & 0xFF, u);
        EXPECT_EQ(n, c.u1 ? 2 : 1) << std::hex << c.rc;
        EXPECT_EQ(u[0], c.u0);
        if (c.u1)
            EXPECT_EQ(u[1], c.u1);
        else
            EXPECT_EQ(charset_encode(c.cs, c.u0), c.rc);
    }
    ucs4_t u[2];
    EXPECT_EQ(charset_decode(Charset::kJisX0208, 0x20, 0x21, u), 0);
    EXPECT_EQ(charset_decode(Charset::kJisX0208, 0x7F, 0x21, u), 0);
    EXPECT_EQ(charset_decode(Charset::kJisX0208, 0x22, 0x2F, u), 0);  // unassigned
    EXPECT_EQ(charset_encode(Charset::kJisX0208, 0xAC00), 0);
    EXPECT_EQ(jisx0201_roman_decode(0x5C), 0xA5u);
    EXPECT_EQ(jisx0201_roman_encode(0x203E), 0x7E);
    EXPECT_EQ(jisx0201_roman_encode('\\'), 0);
    EXPECT_EQ(jisx0201_kana_decode(0x31), 0xFF71u);
    EXPECT_EQ(jisx0201_kana_encode(0xFF9F), 0x5F);
    EXPECT_EQ(jisx0201_kana_encode(0x30A2), 0);
}

// Every decoder that holds characters back gives the initial state behind
// each ASCII character, which the engine steps back to where the encoder
// stops (the states behind ASCII were left unwritten, and a stop after
// ASCII went on from whatever the caller's array held).
TEST(HoldingDecoders, StateBehindAsciiIsInitial) {
    int holding = 0;
    for (const std::string &name : kestrel_test::encoding_names()) {
        const kestrel::Codec *c = kestrel::find_codec(name.c_str());
        if (!c || !c->decode_chunk || !(c->flags & kestrel::kCodecDecodeHoldsBack)) continue;
        holding++;
        SCOPED_TRACE(name);
        // ASCII in runs of eight and alone, as the chunk loop takes it.
        const std::string text = "0123456789abcdef=xy";
        kestrel::Item items[64];
        kestrel::state_t states[64];
        for (kestrel::state_t &s : states) s = ~kestrel::state_t(0);
        kestrel::state_t st = 0, area[kestrel::kDecodeAreaWords] = {};
        auto r = c->decode_chunk(*c, st, reinterpret_cast<const uint8_t *>(text.data()), text.size(), items, states, 64,
                                 area);
        // (ISCII's own chunk loop writes each state as it goes, and hands
        // over what it holds a round later.)
        if (name == "EUC-KR") {
            ASSERT_EQ(r.nitems, text.size());
        }
        for (size_t k = 0; k < r.nitems; k++) EXPECT_EQ(states[k], 0u) << "after " << k;
    }
    EXPECT_GT(holding, 0);
}

}  // namespace
