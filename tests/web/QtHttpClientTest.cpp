// The Qt Network client keeps the contract every client keeps, against the
// same loopback server as the WinHTTP client.
#include <QCoreApplication>

#include <memory>

#include "HttpClientContract.h"
#include "QtHttpClient.h"

namespace zorvtest {
namespace {

// Qt Network needs an application object for its event loops; the first
// client makes it, and it lives as long as the test program.
std::unique_ptr<zorv::web::HttpClient> MakeQtClient() {
  static int argc = 1;
  static char name[] = "qt_http_client_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return std::make_unique<zorv::web::QtHttpClient>();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Qt, HttpClientContract, ::testing::Values(ClientMaker{"Qt", &MakeQtClient}),
                         ClientMakerName);

}  // namespace zorvtest
