// The cost of line-and-column tracking during conversion.
//
// Converts a 64 MiB deterministic, mostly ASCII UTF-8 text (with Latin-1,
// Greek, CJK, combining marks, tabs and line feeds mixed in) through kestrel,
// once without a character hook and once with a hook that tracks the line and
// display column the way the verov program does, and reports throughput and
// the hook's cost per character.  Also times uc_width and the hook alone over
// the same code points.
//
//   build/bench/position_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
//
// After the runs, a summary prints the ns per character of each case (the
// median when repeated) and, for each target, the difference between the
// tracked and the untracked conversion.  --benchmark_out=FILE writes JSON.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "kestrel.h"
#include "median_reporter.h"
#include "text.h"
#include "uniwidth/cjk.h"
#include "uniwidth/position.h"
#include "uniwidth/width.h"

namespace {

constexpr size_t kTextBytes = size_t(64) << 20;

// ---------------------------------------------------------------------------
// The input text.

struct Text {
    std::string utf8;
    std::vector<ucs4_t> code_points;
};

// Words of 1..10 letters separated by spaces, lines of about 70 columns, a
// tab now and then.  Per word: about 3% hold a Latin-1 letter, 1% a Greek
// letter, 2% are CJK ideographs, 1% carry a combining acute accent.
const Text &text() {
    static const Text t = [] {
        Text t;
        t.utf8.reserve(kTextBytes + 64);
        t.code_points.reserve(kTextBytes);
        uint64_t s = 0x9E3779B97F4A7C15ull;
        size_t col = 0;
        auto put = [&](ucs4_t c) {
            append_utf8(t.utf8, c);
            t.code_points.push_back(c);
        };
        while (t.utf8.size() < kTextBytes) {
            const unsigned kind = unsigned(next_random(s) % 100);
            const unsigned len = 1 + unsigned(next_random(s) % 10);
            for (unsigned i = 0; i < len; i++) {
                const uint64_t r = next_random(s);
                if (kind < 2)
                    put(0x4E00 + ucs4_t(r % 0x5000));
                else if (kind < 5 && i == 0)
                    put(0xC0 + ucs4_t(r % 0x40));
                else if (kind == 5)
                    put(0x3B1 + ucs4_t(r % 24));
                else
                    put('a' + ucs4_t(r % 26));
            }
            if (kind == 6) put(0x0301);
            col += len + 1;
            const uint64_t sep = next_random(s) % 64;
            if (col > 70) {
                put('\n');
                col = 0;
            } else if (sep == 0) {
                put('\t');
            } else {
                put(' ');
            }
        }
        return t;
    }();
    return t;
}

// ---------------------------------------------------------------------------
// Position tracking as the program does it.

unsigned int line = 1;
unsigned int column = 0;
const char *cjkcode = "UTF-8";

void update_line_column(unsigned int uc, void *) { advance_position(uc, line, column, cjkcode); }

// ---------------------------------------------------------------------------
// Benchmarks.

// Characters per second; the summary turns it into ns per character.
benchmark::Counter chars_per_second(size_t chars) {
    return benchmark::Counter(double(chars), benchmark::Counter::kIsIterationInvariantRate);
}

void convert_all(benchmark::State &state, const char *tocode, bool track) {
    const Text &t = text();
    verov_t cd = verov_open(tocode, "UTF-8");
    if (cd == (verov_t)(-1)) {
        state.SkipWithError("conversion not supported");
        return;
    }
    cjkcode = verov_canonicalize(tocode);
    if (!is_cjk_encoding(cjkcode)) cjkcode = verov_canonicalize("UTF-8");
    if (track) {
        verov_hooks hooks = {update_line_column, nullptr, nullptr};
        kestrelctl(cd, KESTREL_SET_HOOKS, &hooks);
    }
    std::vector<char> outbuf(size_t(64) << 10);
    size_t produced = 0;
    for (auto _ : state) {
        line = 1;
        column = 0;
        verov(cd, nullptr, nullptr, nullptr, nullptr);
        const char *in = t.utf8.data();
        size_t inleft = t.utf8.size();
        produced = 0;
        while (inleft > 0) {
            char *out = outbuf.data();
            size_t outleft = outbuf.size();
            const size_t r = verov(cd, &in, &inleft, &out, &outleft);
            produced += outbuf.size() - outleft;
            benchmark::DoNotOptimize(outbuf.data());
            if (r == size_t(-1) && errno != E2BIG) {
                state.SkipWithError("conversion failed");
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    verov_close(cd);
    if (track && line == 1) state.SkipWithError("the hook did not run");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.utf8.size()));
    state.counters["chars/s"] = chars_per_second(t.code_points.size());
    state.counters["out_MB"] = double(produced) / (1 << 20);
}

void BM_convert_utf16le(benchmark::State &state) { convert_all(state, "UTF-16LE", false); }
void BM_convert_utf16le_tracked(benchmark::State &state) { convert_all(state, "UTF-16LE", true); }
void BM_convert_utf8(benchmark::State &state) { convert_all(state, "UTF-8", false); }
void BM_convert_utf8_tracked(benchmark::State &state) { convert_all(state, "UTF-8", true); }

// The hook and uc_width without the conversion around them.
void per_code_point(benchmark::State &state, const char *encoding, bool hook) {
    const std::vector<ucs4_t> &cps = text().code_points;
    cjkcode = encoding;
    for (auto _ : state) {
        if (hook) {
            line = 1;
            column = 0;
            for (ucs4_t c : cps) update_line_column(c, nullptr);
            benchmark::DoNotOptimize(column);
            benchmark::DoNotOptimize(line);
        } else {
            int sum = 0;
            for (ucs4_t c : cps) sum += uc_width(c, encoding);
            benchmark::DoNotOptimize(sum);
        }
    }
    state.counters["chars/s"] = chars_per_second(cps.size());
}

void BM_uc_width(benchmark::State &state) { per_code_point(state, "UTF-8", false); }
void BM_uc_width_cjk(benchmark::State &state) { per_code_point(state, "EUC-JP", false); }
void BM_hook_alone(benchmark::State &state) { per_code_point(state, "UTF-8", true); }

BENCHMARK(BM_convert_utf16le)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_utf16le_tracked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_utf8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_utf8_tracked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uc_width)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uc_width_cjk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_hook_alone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The summary: ns per character of every case.
class SummaryReporter : public MedianReporter {
  public:
    explicit SummaryReporter(OutputOptions options) : MedianReporter(options, "chars/s") {}

    void PrintSummary() {
        std::map<std::string, double> ns_per_char_;
        for (const auto &[name, rate] : values_) ns_per_char_[name] = 1e9 / rate;
        if (ns_per_char_.empty()) return;
        std::printf("\nns per character:\n");
        for (const auto &[name, ns] : ns_per_char_) std::printf("  %-28s %7.3f\n", name.c_str(), ns);
        const char *targets[][2] = {{"UTF-16LE", "BM_convert_utf16le"}, {"UTF-8", "BM_convert_utf8"}};
        for (const auto &target : targets) {
            const auto plain = ns_per_char_.find(target[1]);
            const auto tracked = ns_per_char_.find(std::string(target[1]) + "_tracked");
            if (plain == ns_per_char_.end() || tracked == ns_per_char_.end()) continue;
            std::printf("position tracking, UTF-8 -> %s: +%.3f ns/char (%+.0f%%)\n", target[0],
                        tracked->second - plain->second, 100.0 * (tracked->second - plain->second) / plain->second);
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("input: %zu bytes of UTF-8, %zu characters\n", text().utf8.size(), text().code_points.size());
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
