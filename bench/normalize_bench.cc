// The streaming normalizer (lib/text/normalize) on its own, fed as the engine
// feeds it: chunks of 512 characters, output room for a chunk and a group.
//
//   build/bench/normalize_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
//
// Texts (deterministic, 4 Mi characters each): English (ASCII); European
// words with accented letters, precomposed (as most text is) and decomposed
// (as macOS file names and some mail arrive); Korean hangul syllables;
// Japanese kana and kanji.  Each case normalizes a text to one form; the
// names say whether the text is already in it ("same") or changes.  A copy
// of the characters through the same chunks is the floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text.h"
#include "text/normalize.h"

namespace {

using kestrel::text::Char;
using kestrel::text::Form;
using kestrel::text::Normalizer;
using kestrel::text::ucs4_t;

// 4,194,304 characters, which is exactly 8192 chunks of kChunk. Texts straight from words() have
// this length; those that went through normalized() may be longer or shorter.
constexpr size_t kChars = size_t(4) << 20;
constexpr size_t kChunk = 512;

// Turns a NUL-terminated UTF-8 literal into code points. Nothing is validated, so S must be
// well-formed: a sequence cut short would make p step past the terminator.
std::vector<ucs4_t> decode(const char *s) {
    std::vector<ucs4_t> t;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        int n = *p < 0x80 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits. For é (C3 A9), n is 2, C3 & 1F gives 3, and
        // the loop makes 3 << 6 | 29 = E9, all in hex.
        ucs4_t c = n == 1 ? *p : *p & (0x7F >> n);
        for (int j = 1; j < n; j++) c = c << 6 | (p[j] & 0x3F);
        t.push_back(c);
        p += n;
    }
    return t;
}

// Words drawn at random, separated by spaces, in lines of about 70.
std::vector<ucs4_t> words(const char *const *list, size_t n, uint64_t seed) {
    std::vector<std::vector<ucs4_t>> w;
    for (size_t i = 0; i < n; i++) w.push_back(decode(list[i]));
    std::vector<ucs4_t> t;
    uint64_t s = seed;
    size_t col = 0;
    while (t.size() < kChars) {
        // The seed must not be 0: next_random would then stay at 0 and draw the first word
        // forever.
        const std::vector<ucs4_t> &x = w[next_random(s) % w.size()];
        t.insert(t.end(), x.begin(), x.end());
        col += x.size() + 1;
        // The line ends after the word that takes col past 70, so lines run somewhat over: at col
        // 66, "stream" and its separator make 73, and a line feed follows.
        t.push_back(col > 70 ? '\n' : ' ');
        if (col > 70) col = 0;
    }
    // The last word usually overshoots, so the text is cut to length, possibly inside a word.
    t.resize(kChars);
    return t;
}

const char *const kEnglish[] = {"the",   "of",         "and",      "to",        "in",     "is",     "that",
                                "for",   "it",         "as",       "with",      "was",    "on",     "be",
                                "by",    "this",       "are",      "from",      "or",     "have",   "an",
                                "which", "conversion", "encoding", "character", "stream", "buffer", "output"};
const char *const kEuropean[] = {"café",     "élève",       "naïve", "Straße", "über",   "façade", "année",  "crème",
                                 "Köln",     "été",         "señor", "año",    "mañana", "città",  "perché", "così",
                                 "Ångström", "smörgåsbord", "déjà",  "où",     "le",     "la",     "et",     "der",
                                 "die",      "und",         "les",   "des",    "est",    "à"};
const char *const kKorean[] = {"한국어", "문자", "변환", "표준", "유니코드", "정규화", "입력", "출력"};
const char *const kJapanese[] = {"日本語", "の", "文字", "コード", "変換", "ひらがな", "カタカナ", "漢字", "です"};

std::vector<ucs4_t> normalized(Form f, const std::vector<ucs4_t> &in) {
    std::vector<ucs4_t> out;
    ucs4_t buf[4096];
    // Line by line: the helpers are for short texts.
    size_t start = 0;
    // Runs one step past the end so that the text after the last line feed is normalized too; the
    // size test comes first and keeps in[i] within bounds.
    for (size_t i = 0; i <= in.size(); i++) {
        if (i == in.size() || in[i] == '\n') {
            // A European line has at most 81 characters (70 and "smörgåsbord"), so buf has ample
            // room even when accents are split off.
            size_t n = kestrel::text::normalize(f, in.data() + start, i - start, buf, sizeof buf / sizeof *buf);
            out.insert(out.end(), buf, buf + n);
            if (i < in.size()) out.push_back('\n');
            start = i + 1;
        }
    }
    return out;
}

struct Texts {
    std::vector<Char> english, european, european_nfd, korean, korean_nfd, japanese;
};

std::vector<Char> chars(const std::vector<ucs4_t> &t) {
    std::vector<Char> c(t.size());
    // The second member counts from 1 within each chunk: index 511 gets 512, index 512 gets 1
    // again.
    for (size_t i = 0; i < t.size(); i++) c[i] = {t[i], uint32_t(i % kChunk + 1)};
    return c;
}

const Texts &texts() {
    // Built on the first call and then shared. BENCHMARK_CAPTURE evaluates its arguments when a
    // case runs, so this happens before that case's timed loop, and all six texts are built even
    // if a filter leaves one case.
    static Texts t = [] {
        Texts x;
        x.english = chars(words(kEnglish, sizeof kEnglish / sizeof *kEnglish, 1));
        // Composed explicitly, so the "same" cases hold however the literals above store their
        // accents.
        std::vector<ucs4_t> eu = normalized(Form::kNfc, words(kEuropean, sizeof kEuropean / sizeof *kEuropean, 2));
        x.european = chars(eu);
        x.european_nfd = chars(normalized(Form::kNfd, eu));
        std::vector<ucs4_t> ko = words(kKorean, sizeof kKorean / sizeof *kKorean, 3);
        x.korean = chars(ko);
        x.korean_nfd = chars(normalized(Form::kNfd, ko));
        x.japanese = chars(words(kJapanese, sizeof kJapanese / sizeof *kJapanese, 4));
        return x;
    }();
    return t;
}

void run(benchmark::State &state, Form f, const std::vector<Char> &in) {
    Normalizer norm;
    norm.init(f);
    // One buffer serves every call and is overwritten each time; only the counts are kept.
    std::vector<Char> out(kChunk + Normalizer::kMaxGroup);
    size_t written = 0;
    for (auto _ : state) {
        for (size_t pos = 0; pos < in.size();) {
            size_t n = in.size() - pos < kChunk ? in.size() - pos : kChunk;
            norm.retag(0);
            Normalizer::Fed r = norm.feed(in.data() + pos, n, out.data(), out.size());
            written += r.written;
            // feed may take fewer than n characters; the next round starts at the first one not
            // taken, so chunks need not stay aligned to multiples of 512.
            pos += r.taken;
        }
        // Collects what is still held at the end of the text, inside the timed loop, before the
        // next iteration feeds the same normalizer again.
        written += norm.drain(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input characters, not output, so rates compare directly with copy() on the same text.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    // written adds up over all iterations, hence the product below. Decomposing 한 into its three
    // jamo, for example, pushes the ratio above 1.
    state.counters["out/in"] = double(written) / double(in.size() * state.iterations());
}

void copy(benchmark::State &state, const std::vector<Char> &in) {
    std::vector<Char> out(kChunk);
    for (auto _ : state) {
        for (size_t pos = 0; pos < in.size(); pos += kChunk) {
            size_t n = in.size() - pos < kChunk ? in.size() - pos : kChunk;
            std::memcpy(out.data(), in.data() + pos, n * sizeof(Char));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// TEXT is the name of a Texts member, and FORM an enumerator of Form without its scope.
#define CASE(name, form, text) BENCHMARK_CAPTURE(run, name, Form::form, texts().text)->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(copy, english, texts().english)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy, european, texts().european)->Unit(benchmark::kMillisecond);
CASE(nfc_english_same, kNfc, english);
CASE(nfd_english_same, kNfd, english);
CASE(nfkc_english_same, kNfkc, english);
CASE(nfc_european_same, kNfc, european);
CASE(nfc_european_decomposed, kNfc, european_nfd);
CASE(nfd_european_same, kNfd, european_nfd);
CASE(nfd_european_composed, kNfd, european);
CASE(nfkc_european_same, kNfkc, european);
CASE(nfkd_european_composed, kNfkd, european);
CASE(nfc_korean_same, kNfc, korean);
CASE(nfc_korean_decomposed, kNfc, korean_nfd);
CASE(nfd_korean_composed, kNfd, korean);
CASE(nfc_japanese_same, kNfc, japanese);
CASE(nfkc_japanese_same, kNfkc, japanese);

}  // namespace

BENCHMARK_MAIN();
