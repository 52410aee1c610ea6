// The main of every benchmark suite: the benchmark flags read (an unknown
// one refused), the suite's cases registered, then run.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_suite.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::shared_ptr<void> suite = bench::RegisterSuite(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
