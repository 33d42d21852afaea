// kestrel converting in memory, without a hook, with the character hook and
// with the span hooks of the verov program, and in one kestrel_convert call
// (onecall, which allocates the whole output), against memcpy of the same
// bytes and against ICU's converters (ucnv_convertEx) where ICU was there to
// build with.
//
//   build/bench/library_bench [--level=default|avx2|none] [--benchmark_filter=REGEX]
//                             [--benchmark_repetitions=N]
//
// --level holds the library's block functions to AVX2 or to none, as the
// environment variable KESTREL_BLOCKS does (default: what the processor
// has); the summary names the level.
//
// Texts (deterministic, about 32 MB each): English with a few Latin-1,
// Greek and CJK words (6%, so that every other block of 64 bytes holds
// one); plain English, one word in 2000 with a Latin-1 letter (as most
// English prose and logs); Latin-1-heavy European words; Cyrillic;
// Japanese kana and kanji; simplified and traditional Chinese; Korean
// hangul; the Latin-1 text decomposed (NFD), for normalization.  The legacy forms are made by kestrel itself from generated legacy
// bytes.  Each case hands the whole text to verov with 64 KiB of output room
// per call (E2BIG loops), like memcpy_<text>, which copies the text through
// a 64 KiB buffer, and icu/<case>, which converts it with ucnv_convertEx
// into the same room (skipping what it cannot convert).
//
// Input full of errors: nothing but undecodable bytes (0xFF), the plain
// English text with one byte in ten replaced by 0xFF, and Japanese into
// ISO-8859-1, which encodes none of it; each discarded ("none" and "span"
// as above, with discarding on) and substituted ("subst": fallbacks that
// write uconv's escapes, \xFF and {U+65E5}, with the span hooks), against
// ICU skipping them ("icu/.../skip") and escaping them ("icu/.../escape").
//
// After the runs a summary gives each case's MB/s, its ratio to memcpy of
// the same bytes and to ICU's conversion of the same text.  Each case first
// checks its output, once, against the same conversion made in two steps
// (see convert_case).
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#if KESTREL_BENCH_ICU
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#endif

#include "kestrel.h"
#include "median_reporter.h"
#include "text.h"
#include "uniwidth/cjk.h"
#include "uniwidth/position.h"

namespace {

constexpr size_t kTextBytes = size_t(32) << 20;
constexpr size_t kRoom = size_t(64) << 10;

// Converts the whole of `in` on CD, flushed, into a string.
std::string convert_all(verov_t cd, const std::string &in) {
    std::string out;
    std::vector<char> buf(kRoom);
    const char *ip = in.data();
    size_t il = in.size();
    while (il > 0) {
        char *op = buf.data();
        size_t ol = buf.size();
        size_t r = verov(cd, &ip, &il, &op, &ol);
        out.append(buf.data(), buf.size() - ol);
        if (r == size_t(-1) && errno != E2BIG) {
            ip++;  // an incomplete end
            il--;
        }
    }
    for (;;) {
        char *op = buf.data();
        size_t ol = buf.size();
        size_t r = verov(cd, nullptr, nullptr, &op, &ol);
        out.append(buf.data(), buf.size() - ol);
        if (r != size_t(-1) || errno != E2BIG) break;
    }
    return out;
}

// Converts the whole of `in` (dropping what cannot be converted).
// Discarding what cannot be converted, or handing it to FALLBACKS when set.
std::string convert_text(const char *to, const char *from, const std::string &in,
                         verov_fallbacks *fallbacks = nullptr) {
    verov_t cd = verov_open(to, from);
    if (cd == verov_t(-1)) return std::string();
    int one = 1;
    if (fallbacks)
        kestrelctl(cd, KESTREL_SET_FALLBACKS, fallbacks);
    else
        kestrelctl(cd, KESTREL_SET_DISCARD, &one);
    std::string out = convert_all(cd, in);
    verov_close(cd);
    return out;
}

// Words of 1..10 letters in lines of about 70 columns, each letter made
// by LETTER(t, kind, i, r): KIND a random number for the word, I the
// letter's place in it, R a random number for the letter.
template <class Letter>
std::string english_words(uint64_t seed, Letter letter) {
    std::string t;
    uint64_t s = seed;
    size_t col = 0;
    while (t.size() < kTextBytes) {
        const uint64_t kind = next_random(s);
        const unsigned len = 1 + unsigned(next_random(s) % 10);
        for (unsigned i = 0; i < len; i++) letter(t, kind, i, next_random(s));
        col += len + 1;
        if (col > 70) {
            t += '\n';
            col = 0;
        } else {
            t += ' ';
        }
    }
    return t;
}

// About 3% of words hold a Latin-1 letter, 1% a Greek letter, 2% are CJK
// ideographs.
std::string english() {
    return english_words(0x9E3779B97F4A7C15ull, [](std::string &t, uint64_t kind, unsigned i, uint64_t r) {
        kind %= 100;
        if (kind < 2)
            append_utf8(t, 0x4E00 + uint32_t(r % 0x5000));
        else if (kind < 5 && i == 0)
            append_utf8(t, 0xC0 + uint32_t(r % 0x40));
        else if (kind == 5)
            append_utf8(t, 0x3B1 + uint32_t(r % 24));
        else
            t += char('a' + r % 26);
    });
}

// The same words nearly all ASCII, as in most English prose and logs: one
// word in 2000 begins with a Latin-1 letter.
std::string plain() {
    return english_words(0x2545F4914F6CDD1Dull, [](std::string &t, uint64_t kind, unsigned i, uint64_t r) {
        if (kind % 2000 == 0 && i == 0)
            append_utf8(t, 0xC0 + uint32_t(r % 0x40));
        else
            t += char('a' + r % 26);
    });
}

// Bytes of a legacy encoding: words of `letters` drawn from the byte
// sequences that `pick` makes, separated by spaces and line feeds.
template <class Pick>
std::string legacy_words(uint64_t seed, Pick pick) {
    std::string t;
    uint64_t s = seed;
    size_t col = 0;
    while (t.size() < kTextBytes) {
        const unsigned len = 1 + unsigned(next_random(s) % 8);
        for (unsigned i = 0; i < len; i++) pick(t, next_random(s));
        col += len + 1;
        if (col > 40) {
            t += '\n';
            col = 0;
        } else {
            t += ' ';
        }
    }
    return t;
}

std::string latin1() {
    return legacy_words(7, [](std::string &t, uint64_t r) {
        static const char kPlain[] = "etaoinsrdlucmpbgvhf";
        t += r % 10 < 3 ? char(0xE0 + r / 10 % 32) : kPlain[r / 10 % (sizeof kPlain - 1)];
    });
}

std::string koi8r() {
    return legacy_words(11, [](std::string &t, uint64_t r) { t += char(0xC0 + r % 64); });
}

// Two-byte codes from rows lead_lo..lead_hi, cells 0xA1..0xFE.
std::string two_byte(uint64_t seed, unsigned lead_lo, unsigned lead_hi) {
    return legacy_words(seed, [=](std::string &t, uint64_t r) {
        t += char(lead_lo + r % (lead_hi - lead_lo + 1));
        t += char(0xA1 + r / 256 % 94);
    });
}

// In every ten bytes of TEXT one (an ASCII one) replaced by 0xFF.
std::string one_in_ten_invalid(std::string text) {
    uint64_t s = 29;
    for (size_t k = 0; k + 10 < text.size(); k += 10) {
        size_t i = k + size_t(next_random(s) % 10);
        while (static_cast<unsigned char>(text[i]) >= 0x80) i++;
        text[i] = '\xff';
    }
    return text;
}

struct Texts {
    std::map<std::string, std::string> by_name;  // "english.UTF-8" and so on
};

const Texts &texts() {
    static const Texts t = [] {
        Texts t;
        auto put = [&](const std::string &name, const char *enc, const std::string &bytes) {
            t.by_name[name + "." + enc] = bytes;
        };
        std::string en = english();
        put("english", "UTF-8", en);
        put("english", "UTF-16LE", convert_text("UTF-16LE", "UTF-8", en));
        put("plain", "UTF-8", plain());
        std::string l1 = latin1();
        put("latin1", "ISO-8859-1", l1);
        put("latin1", "UTF-8", convert_text("UTF-8", "ISO-8859-1", l1));
        // decomposed, as macOS writes it
        put("latin1-nfd", "UTF-8", convert_text("UTF-8//NFD", "ISO-8859-1", l1));
        put("cyrillic", "KOI8-R", koi8r());
        put("cyrillic", "UTF-8", convert_text("UTF-8", "KOI8-R", t.by_name["cyrillic.KOI8-R"]));
        // the same letters in CP1252, whose upper half above 0x9F is Latin-1's
        put("latin1", "CP1252", l1);
        // kana rows A4, A5 and the first level of kanji, B0..CF
        std::string jp = convert_text("UTF-8", "EUC-JP", two_byte(13, 0xA4, 0xCF));
        put("japanese", "UTF-8", jp);
        put("japanese", "EUC-JP", convert_text("EUC-JP", "UTF-8", jp));
        put("japanese", "SHIFT_JIS", convert_text("SHIFT_JIS", "UTF-8", jp));
        std::string zh = convert_text("UTF-8", "GB18030", two_byte(17, 0xB0, 0xD7));
        put("chinese", "UTF-8", zh);
        put("chinese", "GB18030", convert_text("GB18030", "UTF-8", zh));
        put("big5", "BIG5", two_byte(19, 0xA4, 0xC5));
        put("korean", "EUC-KR", two_byte(23, 0xB0, 0xC8));
        // input full of errors
        put("invalid", "UTF-8", std::string(kTextBytes, '\xff'));
        put("10%-invalid", "UTF-8", one_in_ten_invalid(t.by_name["plain.UTF-8"]));
        return t;
    }();
    return t;
}

// ---------------------------------------------------------------------------
// The verov program's position tracking.

unsigned int line = 1;
unsigned int column = 0;
const char *cjkcode = "UTF-8";
width_cache widths;

void update_line_column(unsigned int uc, void *) { advance_position(uc, line, column, cjkcode); }
void update_line_column_span(const unsigned int *ucs, size_t n, void *) {
    advance_positions(ucs, n, line, column, widths);
}
void update_line_column_ascii(const char *s, size_t n, void *) { advance_positions_ascii(s, n, line, column); }
void update_line_column_utf8(const char *s, size_t n, void *) { advance_positions_utf8(s, n, line, column, widths); }

// Fallbacks writing what uconv's escapes write: \xFF for an undecodable
// byte, {U+65E5} for a character the target cannot encode.
void escape_bytes(const char *inbuf, size_t inbufsize, void (*write_replacement)(const unsigned int *, size_t, void *),
                  void *callback_arg, void *) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < inbufsize; i++) {
        const unsigned char b = static_cast<unsigned char>(inbuf[i]);
        const unsigned int text[4] = {'\\', 'x', unsigned(kHex[b >> 4]), unsigned(kHex[b & 15])};
        write_replacement(text, 4, callback_arg);
    }
}

void escape_code(unsigned int code, void (*write_replacement)(const char *, size_t, void *), void *callback_arg,
                 void *) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "{U+%04X}", code);
    write_replacement(text, size_t(n), callback_arg);
}

enum class Hooks { kNone, kChar, kSpan, kSubst };

void convert_case(benchmark::State &state, const char *text, const char *from, const char *to, Hooks hooks) {
    const auto it = texts().by_name.find(std::string(text) + "." + from);
    if (it == texts().by_name.end() || it->second.empty()) {
        state.SkipWithError("no text");
        return;
    }
    const std::string &in = it->second;
    verov_t cd = verov_open(to, from);
    if (cd == verov_t(-1)) {
        state.SkipWithError("conversion not supported");
        return;
    }
    int one = 1;
    verov_fallbacks fb = {escape_bytes, escape_code, nullptr, nullptr, nullptr};
    verov_fallbacks *fallbacks = hooks == Hooks::kSubst ? &fb : nullptr;
    if (fallbacks) {
        kestrelctl(cd, KESTREL_SET_FALLBACKS, fallbacks);
    } else {
        kestrelctl(cd, KESTREL_SET_DISCARD, &one);
    }
    cjkcode = verov_canonicalize(to);
    if (!is_cjk_encoding(cjkcode)) cjkcode = verov_canonicalize(from);
    widths.reset(cjkcode);
    if (hooks != Hooks::kNone) {
        verov_hooks h = {update_line_column, nullptr, nullptr};
        kestrelctl(cd, KESTREL_SET_HOOKS, &h);
    }
    if (hooks == Hooks::kSpan || hooks == Hooks::kSubst) {
        verov_span_hooks sh = {update_line_column_span, update_line_column_ascii, nullptr};
        kestrelctl(cd, KESTREL_SET_SPAN_HOOKS, &sh);
        verov_utf8_span_hooks uh = {update_line_column_utf8, nullptr};
        kestrelctl(cd, KESTREL_SET_UTF8_SPAN_HOOKS, &uh);
    }
    // Once, untimed: the bytes must be those of the same conversion made in
    // two steps, through UCS-4-INTERNAL, by other loops; the hooks must have
    // counted every line.
    line = 1;
    column = 0;
    const std::string pivot = convert_text("UCS-4-INTERNAL", from, in, fallbacks);
    if (convert_all(cd, in) != convert_text(to, "UCS-4-INTERNAL", pivot, fallbacks)) {
        state.SkipWithError("the output differs from the conversion through UCS-4-INTERNAL");
        verov_close(cd);
        return;
    }
    if (hooks != Hooks::kNone) {
        unsigned lines = 1;
        for (size_t i = 0; i + 4 <= pivot.size(); i += 4) {
            uint32_t u;
            std::memcpy(&u, pivot.data() + i, 4);
            lines += u == '\n';
        }
        if (line != lines) {
            state.SkipWithError("the hooks counted the lines wrong");
            verov_close(cd);
            return;
        }
    }
    std::vector<char> outbuf(kRoom);
    for (auto _ : state) {
        line = 1;
        column = 0;
        verov(cd, nullptr, nullptr, nullptr, nullptr);
        const char *ip = in.data();
        size_t il = in.size();
        while (il > 0) {
            char *op = outbuf.data();
            size_t ol = outbuf.size();
            const size_t r = verov(cd, &ip, &il, &op, &ol);
            benchmark::DoNotOptimize(outbuf.data());
            if (r == size_t(-1) && errno != E2BIG) {
                state.SkipWithError("conversion failed");
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    verov_close(cd);
    // (every text but the one of undecodable bytes has line feeds)
    if (hooks != Hooks::kNone && line == 1 && in.find('\n') != std::string::npos)
        state.SkipWithError("the hook did not run");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(std::string(text) + "." + from);
}

// The whole text in one kestrel_convert call, which allocates its output.
void onecall_case(benchmark::State &state, const char *text, const char *from, const char *to) {
    const auto it = texts().by_name.find(std::string(text) + "." + from);
    if (it == texts().by_name.end() || it->second.empty()) {
        state.SkipWithError("no text");
        return;
    }
    const std::string &in = it->second;
    for (auto _ : state) {
        char *out = nullptr;
        size_t outlen = 0;
        if (kestrel_convert(to, from, in.data(), in.size(), &out, &outlen, KESTREL_CONVERT_DISCARD, nullptr, nullptr) ==
            size_t(-1)) {
            state.SkipWithError("conversion failed");
            std::free(out);
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(std::string(text) + "." + from);
}

void memcpy_case(benchmark::State &state, const char *text, const char *from) {
    const std::string &in = texts().by_name.at(std::string(text) + "." + from);
    std::vector<char> outbuf(kRoom);
    for (auto _ : state) {
        for (size_t pos = 0; pos < in.size(); pos += kRoom) {
            size_t k = in.size() - pos < kRoom ? in.size() - pos : kRoom;
            std::memcpy(outbuf.data(), in.data() + pos, k);
            benchmark::DoNotOptimize(outbuf.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(std::string(text) + "." + from);
}

// ICU's name of an encoding, where ours is not one of its own.
const char *icu_name(const char *name) {
    if (std::strcmp(name, "BIG5") == 0) return "Big5";
    if (std::strcmp(name, "CP1252") == 0) return "windows-1252";
    return name;
}

// ICU converting the same text into the same room: skipping what it cannot
// convert, or escaping it as \xFF and {U+65E5} (uconv's escape-c and
// escape-unicode callbacks).
void icu_case(benchmark::State &state, const char *text, const char *from, const char *to, bool escape) {
#if KESTREL_BENCH_ICU
    const auto it = texts().by_name.find(std::string(text) + "." + from);
    if (it == texts().by_name.end() || it->second.empty()) {
        state.SkipWithError("no text");
        return;
    }
    const std::string &in = it->second;
    UErrorCode status = U_ZERO_ERROR;
    UConverter *source = ucnv_open(icu_name(from), &status);
    UConverter *target = ucnv_open(icu_name(to), &status);
    if (U_FAILURE(status)) {
        state.SkipWithError(u_errorName(status));
        if (source) ucnv_close(source);
        if (target) ucnv_close(target);
        return;
    }
    if (escape) {
        ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_ESCAPE, UCNV_ESCAPE_C, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(target, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_UNICODE, nullptr, nullptr, &status);
    } else {
        ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(target, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
    }
    std::vector<char> outbuf(kRoom);
    std::vector<UChar> pivot(kRoom / 2);
    for (auto _ : state) {
        const char *ip = in.data();
        UChar *ps = pivot.data(), *pt = pivot.data();
        bool first = true;
        for (;;) {
            char *op = outbuf.data();
            status = U_ZERO_ERROR;
            ucnv_convertEx(target, source, &op, outbuf.data() + outbuf.size(), &ip, in.data() + in.size(), pivot.data(),
                           &ps, &pt, pivot.data() + pivot.size(), first, true, &status);
            first = false;
            benchmark::DoNotOptimize(outbuf.data());
            if (status != U_BUFFER_OVERFLOW_ERROR) break;
        }
        if (U_FAILURE(status)) {
            state.SkipWithError(u_errorName(status));
            break;
        }
        benchmark::ClobberMemory();
    }
    ucnv_close(source);
    ucnv_close(target);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(std::string(text) + "." + from);
#else
    (void)text, (void)from, (void)to, (void)escape;
    state.SkipWithError("built without ICU");
#endif
}

struct Pair {
    const char *text, *from, *to;
};

const Pair kPairs[] = {
    {"english", "UTF-8", "UTF-8"},
    {"english", "UTF-8", "UTF-16LE"},
    {"english", "UTF-16LE", "UTF-8"},
    {"english", "UTF-8", "UTF-32"},
    {"plain", "UTF-8", "UTF-8"},
    {"plain", "UTF-8", "UTF-16LE"},
    {"japanese", "UTF-8", "UTF-16LE"},
    {"japanese", "UTF-8", "UTF-8"},
    {"latin1", "ISO-8859-1", "UTF-8"},
    {"latin1", "UTF-8", "ISO-8859-1"},
    {"latin1", "ISO-8859-1", "UTF-16LE"},
    {"cyrillic", "KOI8-R", "UTF-8"},
    {"cyrillic", "UTF-8", "KOI8-R"},
    // table single-byte sets against ISO-8859-1 above
    {"latin1", "CP1252", "UTF-8"},
    {"latin1", "UTF-8", "CP1252"},
    {"japanese", "SHIFT_JIS", "UTF-8"},
    {"japanese", "UTF-8", "SHIFT_JIS"},
    {"japanese", "EUC-JP", "UTF-8"},
    {"chinese", "GB18030", "UTF-8"},
    {"chinese", "UTF-8", "GB18030"},
    {"big5", "BIG5", "UTF-8"},
    {"korean", "EUC-KR", "UTF-8"},
    // same-encoding copies, validated
    {"latin1", "ISO-8859-1", "ISO-8859-1"},
    {"japanese", "SHIFT_JIS", "SHIFT_JIS"},
    {"chinese", "GB18030", "GB18030"},
    {"japanese", "SHIFT_JIS", "EUC-JP"},
    // normalization and transliteration: where they have nothing to do, and
    // where they have
    {"latin1", "UTF-8", "ISO-8859-1//TRANSLIT"},
    {"latin1", "UTF-8", "UTF-8//NFC"},
    {"english", "UTF-8", "UTF-16LE//TRANSLIT"},
    {"latin1", "UTF-8", "ASCII//TRANSLIT"},
    {"english", "UTF-8", "ASCII//TRANSLIT"},
    {"latin1-nfd", "UTF-8", "UTF-8//NFC"},
    {"latin1-nfd", "UTF-8", "ISO-8859-1//NFC"},
    {"latin1-nfd", "UTF-8", "ISO-8859-1//TRANSLIT"},
    {"latin1", "UTF-8", "UTF-8//NFD"},
};

// Input full of errors: discarded and substituted.
const Pair kErrorPairs[] = {
    {"invalid", "UTF-8", "UTF-16LE"},
    {"10%-invalid", "UTF-8", "UTF-16LE"},
    {"japanese", "UTF-8", "ISO-8859-1"},
};

struct Mode {
    const char *name;
    Hooks hooks;
};

void register_case(const Pair &p, std::map<std::string, bool> &copied, const Mode *modes, size_t nmodes, bool errors) {
    const std::string key = std::string(p.text) + "." + p.from;
    if (!copied[key]) {
        copied[key] = true;
        benchmark::RegisterBenchmark(("memcpy/" + key).c_str(), memcpy_case, p.text, p.from)
            ->Unit(benchmark::kMillisecond);
    }
    const std::string stem = std::string(p.from) + "->" + p.to + "/" + p.text;
    for (size_t i = 0; i < nmodes; i++)
        benchmark::RegisterBenchmark((stem + "/" + modes[i].name).c_str(), convert_case, p.text, p.from, p.to,
                                     modes[i].hooks)
            ->Unit(benchmark::kMillisecond);
    if (!errors)
        benchmark::RegisterBenchmark((stem + "/onecall").c_str(), onecall_case, p.text, p.from, p.to)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("icu/" + stem + (errors ? "/skip" : "")).c_str(), icu_case, p.text, p.from, p.to,
                                 false)
        ->Unit(benchmark::kMillisecond);
    if (errors)
        benchmark::RegisterBenchmark(("icu/" + stem + "/escape").c_str(), icu_case, p.text, p.from, p.to, true)
            ->Unit(benchmark::kMillisecond);
}

void register_all() {
    std::map<std::string, bool> copied;
    static const Mode kModes[] = {{"none", Hooks::kNone}, {"char", Hooks::kChar}, {"span", Hooks::kSpan}};
    static const Mode kErrorModes[] = {{"none", Hooks::kNone}, {"span", Hooks::kSpan}, {"subst", Hooks::kSubst}};
    for (const Pair &p : kPairs) register_case(p, copied, kModes, 3, false);
    for (const Pair &p : kErrorPairs) register_case(p, copied, kErrorModes, 3, true);
}

// The ICU case that a case is measured against: icu/<pair>/<text>, for
// input full of errors with /skip or /escape by the case's way with them.
std::string icu_peer(const std::string &name) {
    const size_t slash = name.rfind('/');
    const std::string stem = name.substr(0, slash), mode = name.substr(slash + 1);
    for (const Pair &p : kErrorPairs)
        if (stem == std::string(p.from) + "->" + p.to + "/" + p.text)
            return "icu/" + stem + (mode == "subst" ? "/escape" : "/skip");
    return "icu/" + stem;
}

// The summary: MB/s of every case and its ratio to memcpy.
class SummaryReporter : public MedianReporter {
  public:
    explicit SummaryReporter(OutputOptions options) : MedianReporter(options, "bytes_per_second") {}

    void PrintSummary(const char *level) const {
        std::printf("\nblock level: %s\n%-44s %10s %10s %10s\n", level, "case", "MB/s", "/memcpy", "/icu");
        for (const auto &[name, bps] : values_) {
            if (name.rfind("memcpy/", 0) == 0 || name.rfind("icu/", 0) == 0) continue;
            const auto base = values_.find("memcpy/" + labels_.at(name));
            const double ratio = base == values_.end() ? 0 : bps / base->second;
            const auto icu = values_.find(icu_peer(name));
            if (icu == values_.end())
                std::printf("%-44s %10.0f %10.3f %10s\n", name.c_str(), bps / 1e6, ratio, "-");
            else
                std::printf("%-44s %10.0f %10.3f %10.2f\n", name.c_str(), bps / 1e6, ratio, bps / icu->second);
        }
        for (const auto &[name, bps] : values_)
            if (name.rfind("memcpy/", 0) == 0 || name.rfind("icu/", 0) == 0)
                std::printf("%-44s %10.0f\n", name.c_str(), bps / 1e6);
    }
};

}  // namespace

int main(int argc, char **argv) {
    // --level=L: set before the library first looks at the processor (the
    // texts are made by converting), taken out before Google Benchmark's
    // own flags are read.
    const char *level = std::getenv("KESTREL_BLOCKS");
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--level=", 8) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        level = argv[i] + 8;
        if (std::strcmp(level, "default") == 0) {
            unsetenv("KESTREL_BLOCKS");
            level = nullptr;
        } else if (std::strcmp(level, "avx2") == 0 || std::strcmp(level, "none") == 0) {
            setenv("KESTREL_BLOCKS", level, 1);
        } else {
            std::fprintf(stderr, "library_bench: --level takes default, avx2 or none\n");
            return 1;
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary(level != nullptr ? level : "default (what the processor has)");
    benchmark::Shutdown();
    return 0;
}
