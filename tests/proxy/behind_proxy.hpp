// The service as users behind a proxy reach it: HTTPS through a CONNECT
// proxy named in https_proxy. The service doubles present a certificate of
// the test authority, which this test process alone trusts (see its main).
#pragma once

#include <optional>
#include <string>

#include "connect_proxy.hpp"
#include "service_double.hpp"
#include "support/command_fixture.hpp"

namespace qv::test {

inline testing::TlsIdentity test_tls_identity() {
  return {QV_TEST_TLS_DIR "/server.pem", QV_TEST_TLS_DIR "/server.key"};
}

// The proxy, and an environment that sends every HTTPS request through it.
struct BehindProxy {
  ConnectProxy proxy;
  ScopedEnv https_proxy{"https_proxy", proxy.url()};
  ScopedEnv https_proxy_upper{"HTTPS_PROXY", std::nullopt};
  ScopedEnv no_proxy{"no_proxy", std::nullopt};
  ScopedEnv no_proxy_upper{"NO_PROXY", std::nullopt};
};

}  // namespace qv::test
