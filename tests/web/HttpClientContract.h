// What every HttpClient must do, tried against a loopback server the test
// starts. A face's test program instantiates the suite with a maker of its
// own client:
//
//   INSTANTIATE_TEST_SUITE_P(WinHttp, HttpClientContract,
//       ::testing::Values(ClientMaker{"WinHttp", [] { return std::make_unique<WinHttpClient>(); }}),
//       ClientMakerName);
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "Files.h"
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

// A folder of the test's own under the system's temporary folder, named in
// UTF-8 with letters no ANSI code page of Western Europe holds, as a
// person's user folder may be; removed at the end.
class LetteredFolder {
 public:
  LetteredFolder() {
    std::error_code ec;
    const std::string base = zorv::files::NameOf(std::filesystem::temp_directory_path(ec));
    std::random_device random;
    path_ = zorv::files::Join(zorv::files::Join(base, "zorv-web-" + std::to_string(random())),
                              "\xC5\x81ukasz \xE6\xB8\xA9 T\xC3\xA9l\xC3\xA9" "chargements");
    made_ = !zorv::files::MakeFolders(path_);
  }
  ~LetteredFolder() {
    std::error_code ec;
    if (made_) std::filesystem::remove_all(zorv::files::PathOf(zorv::files::FolderOf(path_)), ec);
  }
  LetteredFolder(const LetteredFolder&) = delete;
  LetteredFolder& operator=(const LetteredFolder&) = delete;

  bool Made() const { return made_; }
  // The file's UTF-8 name in the folder, with bytes written to it; "" when
  // it could not be written.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = zorv::files::Join(path_, name);
    const zorv::files::FilePtr f(zorv::files::Open(file, "wb"));
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return {};
    return file;
  }

 private:
  std::string path_;
  bool made_ = false;
};

// Bytes no text conversion would leave alone.
inline std::string EveryByte(std::size_t repeats) {
  std::string bytes;
  for (std::size_t r = 0; r < repeats; ++r) {
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  }
  return bytes;
}

}  // namespace zorvtest
