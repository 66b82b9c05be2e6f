// What every HttpClient must do, tried against a loopback server the test
// starts. A face's test program instantiates the suite with a maker of its
// own client:
//
//   INSTANTIATE_TEST_SUITE_P(WinHttp, HttpClientContract,
//       ::testing::Values(ClientMaker{"WinHttp", [] { return std::make_unique<WinHttpClient>(); }}),
//       ClientMakerName);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "HttpClient.h"
#include "LoopbackHttpServer.h"

namespace zorvtest {

struct ClientMaker {
  const char* name;
  std::function<std::unique_ptr<zorv::web::HttpClient>()> make;
};

inline std::string ClientMakerName(const ::testing::TestParamInfo<ClientMaker>& info) { return info.param.name; }

class HttpClientContract : public ::testing::TestWithParam<ClientMaker> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listening());
    client = GetParam().make();
    ASSERT_NE(client, nullptr);
  }

  LoopbackHttpServer server;
  std::unique_ptr<zorv::web::HttpClient> client;
};

}  // namespace zorvtest
