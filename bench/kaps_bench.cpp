// Throughput of checking a received authentic-time package: a genuine
// package with the two-certificate chain (signer and intermediate) and a
// stapled OCSP response for each, taken apart and validated.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "hora/KapsValidator.h"
#include "hora/VerifyAuthenticTimeMapper.h"

namespace {

std::string benchDataDir() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind('/')) + "/../CoreModule/test/kaps/data";
}

}  // namespace

// The package builder of the tests signs with the committed test keys; it is
// compiled in here rather than duplicated.
#define KAPS_TEST_DATA_DIR benchDataDir()
#include "../CoreModule/test/kaps/KapsTestMaterial.cpp"

namespace {

void BM_MapAndValidateChainPackage(benchmark::State& state) {
    hora::KapsValidator validator;
    validator.setRootCertificate(hora::test::certificate("root"));
    const hora::VerifyAuthenticTime_AtResponse answer =
        hora::VerifyAuthenticTimeMapper::createFromString(hora::test::PackageBuilder().text());
    const auto at = hora::test::validationTime();
    for (auto _ : state) {
        const hora::HORA_DT_kapsPackage_struct package = hora::VerifyAuthenticTimeMapper::mapAtResponse(answer);
        validator.validateKapsPackage(package, at);
        benchmark::ClobberMemory();
    }
    state.counters["validations"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MapAndValidateChainPackage)->Unit(benchmark::kMillisecond);

void BM_MapChainPackage(benchmark::State& state) {
    const hora::VerifyAuthenticTime_AtResponse answer =
        hora::VerifyAuthenticTimeMapper::createFromString(hora::test::PackageBuilder().text());
    for (auto _ : state) {
        benchmark::DoNotOptimize(hora::VerifyAuthenticTimeMapper::mapAtResponse(answer));
    }
    state.counters["packages"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MapChainPackage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
