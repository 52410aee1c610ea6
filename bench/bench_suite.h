// What each benchmark suite gives the one main (bench_main.cpp).
#pragma once

#include <memory>

namespace bench {

// Each suite's own, defined once in its bench_*.cpp: registers its cases.
// The main calls it once the benchmark flags are read and keeps what it
// returns (the window suite's application, say) until the run ends.
std::shared_ptr<void> RegisterSuite(int& argc, char** argv);

}  // namespace bench
