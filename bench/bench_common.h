// What every benchmark suite shares: how a case is registered and timed, and
// the memory-bandwidth limits that cases are read against.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_suite.h"
#include "memory_block.h"

namespace bench {

// Wall time decides the iteration count and is the reported time; the CPU
// column counts every thread of the process (Qt's painter may use helpers).
inline benchmark::internal::Benchmark* reg(const std::string& name,
                                           std::function<void(benchmark::State&)> fn,
                                           benchmark::TimeUnit unit) {
    return benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& st) { fn(st); })
        ->Unit(unit)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
}

// A field of /proc/self/status in bytes: "VmRSS:" the resident memory now,
// "VmHWM:" its peak; 0 when the field is not there.
inline std::size_t statusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string field;
    std::size_t kib = 0;
    while (in >> field)
        if (field == key && in >> kib) break;
    return kib * 1024;
}

// Sets the kernel's high-water mark of resident memory (VmHWM) to the
// resident memory of the moment, by writing 5 to /proc/self/clear_refs, and
// returns that: statusBytes("VmHWM:") afterwards is the highest it has been
// since, also for memory given back meanwhile (the mark is raised before
// memory is unmapped). False in `ok` when the mark cannot be reset.
inline std::size_t resetPeak(bool* ok = nullptr) {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.flush();
    if (ok) *ok = bool(reset);
    return statusBytes("VmRSS:");
}

// A case run with transparent huge pages off for the whole process
// (prctl PR_SET_THP_DISABLE), so that its fresh memory comes in 4 KiB pages
// whatever the machine's setting; they are as they were again once it
// ends. Both an operation and its limit are run so, as the cases named
// `..._4k`: a bar then holds whatever pages the machine gives.
inline std::function<void(benchmark::State&)> withoutHugePages(std::function<void(benchmark::State&)> fn) {
    return [fn](benchmark::State& st) {
        const int was = ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
        if (was < 0 || ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0)
            return st.SkipWithError("transparent huge pages cannot be turned off here");
        fn(st);
        ::prctl(PR_SET_THP_DISABLE, was, 0, 0, 0);
    };
}

// memcpy of `bytes` between two buffers allocated and touched before timing.
inline void memcpyLimit(benchmark::State& st, std::size_t bytes) {
    std::vector<unsigned char> a(bytes, 0x5A), b(bytes, 0xA5);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(bytes));
}

// memcpy of `bytes` into a buffer allocated fresh for each copy, as the
// program allocates a new picture or a file's bytes (memory_block.h): the
// limit of an operation whose result is new memory.
inline void memcpyFreshLimit(benchmark::State& st, std::size_t bytes) {
    std::vector<unsigned char> source(bytes, 0x5A);
    for (auto _ : st) {
        MemoryBlock fresh(bytes);
        std::memcpy(fresh.data(), source.data(), bytes);
        benchmark::DoNotOptimize(fresh.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(bytes));
}

// memset of `bytes` of a buffer touched before timing.
inline void memsetLimit(benchmark::State& st, std::size_t bytes) {
    std::vector<unsigned char> a(bytes, 1);
    int v = 0;
    for (auto _ : st) {
        std::memset(a.data(), v++ & 0xFF, bytes);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(bytes));
}

}  // namespace bench
