// Console output as usual, remembering one counter of every benchmark: the
// median when repetitions are asked for, else the last run.
#ifndef KESTREL_BENCH_MEDIAN_REPORTER_H
#define KESTREL_BENCH_MEDIAN_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    MedianReporter(OutputOptions options, const char *counter) : ConsoleReporter(options), counter_(counter) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find(counter_);
            if (it == run.counters.end() || run.error_occurred) continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            if (!aggregate && medians_.count(name)) continue;
            values_[name] = it->second.value;
            labels_[name] = run.report_label;
            if (aggregate) medians_[name] = true;
        }
    }

  protected:
    std::map<std::string, double> values_;       // by benchmark name
    std::map<std::string, std::string> labels_;  // the runs' labels

  private:
    std::string counter_;
    std::map<std::string, bool> medians_;
};

#endif
