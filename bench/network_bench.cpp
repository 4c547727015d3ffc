// What one HTTPS request costs on loopback, and what the built-in root store costs: assembling and reading
// it happens once per process, setting up each request's TLS context with it every time.
#include "network/HttpsRequest.hpp"
#include "network/RootCertificates.hpp"
#include "testing/LoopbackTlsServer.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/ssl/context.hpp>

#include <string>

namespace {

void RootStoreAssembly(benchmark::State &state) {
    for (auto _ : state) {
        std::string text = AssembleRootStoreText();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(RootStoreAssembly);

void TlsContextWithRootStore(benchmark::State& state) {
    zvtest::ClearTestRootCertificates();
    for (auto _ : state) {
        boost::asio::ssl::context context{boost::asio::ssl::context::sslv23_client};
        load_root_certificates(context);
        benchmark::DoNotOptimize(context.native_handle());
    }
}
BENCHMARK(TlsContextWithRootStore)->Unit(benchmark::kMillisecond);

void TlsContextWithoutRootStore(benchmark::State &state) {
    for (auto _ : state) {
        boost::asio::ssl::context context{boost::asio::ssl::context::sslv23_client};
        benchmark::DoNotOptimize(context.native_handle());
    }
}
BENCHMARK(TlsContextWithoutRootStore)->Unit(benchmark::kMillisecond);

// A whole POST: root store, connection, TLS handshake, request and a small JSON response.
void LoopbackPost(benchmark::State &state) {
    const zvtest::TestCertificateAuthority root("Zorvane Bench Root");
    zvtest::ClearTestRootCertificates();
    zvtest::AddTestRootCertificate(root.CertificatePem());
    zvtest::LoopbackTlsServer server(root.Issue({}));
    server.SetResponse(zvtest::MakeHttpResponse(200, "OK", R"([{"TextureId":"a","Valid":true}])"));
    const HttpsRequest request("localhost", "/api/validate", std::to_string(server.Port()), 11);

    for (auto _ : state) {
        const HttpsPostResult result = request.Post(R"(["a"])");
        if (result.status != 200) {
            state.SkipWithError(result.text.c_str());
            break;
        }
    }
    zvtest::ClearTestRootCertificates();
}
BENCHMARK(LoopbackPost)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
