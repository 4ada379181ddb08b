#pragma once
// The benchmarks' main: every benchmark runs on one context of the headless
// backend (a benchmark that wants a bare frame makes its own).
#include <benchmark/benchmark.h>

#include "engine/Context.h"
#include "engine/backends/Backends.h"

inline int runBenchmarksHeadless(int argc, char** argv) {
    engine::Context context(engine::backends::headless());
    engine::ContextScope current(context);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
