// Benchmark driver: initialises the peers once, then runs every registered
// benchmark. Ratios are computed from the same run by bench/ratios.py.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

int main(int argc, char **argv) {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
