// A comm device link open on a scripted pseudo-terminal peer that plays the
// comm device and the sensor behind it, with an SDI-12 layer on top and a
// log file of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "PtyPeer.h"
#include "TestLog.h"
#include "TestText.h"
#include "CommDevice.h"
#include "LogFile.h"
#include "Sdi12Sensor.h"

namespace zorvtest {

using namespace zorv;

using ScratchLog = TestLog;

// An identification answer: address, SDI-12 version "13", an 8-character
// vendor, a 6-character model, the 3-digit sensor version and a tail.
inline std::string IdentAnswer(const std::string& model6, const std::string& version3, char address = '0') {
  return std::string(1, address) + "13ZORVANE " + model6 + version3 + "A01\r\n";
}

// Everything a sensor test needs, in an order that tears down cleanly: the
// SDI-12 layer first, then the link, the port, the peer's thread, the log.
struct SensorBench {
  SensorBench() {
    if (peer.Ok()) opened = port.Open(peer.SlavePath().c_str(), 9600);
  }
  bool Ready() const { return peer.Ok() && opened == 1; }
  // Puts settings in for the writes to send, whole, as their owner holds them.
  void Hold(const SensorSettings& s) { settings = s.Fitted(); }

  ScratchLog log;
  PtyPeer peer;
  SerialPort port{log.get()};
  CommDevice link{log.get(), port};
  SensorSettings settings;
  Sdi12Sensor sdi{log.get(), link, settings};
  ResultCode opened = 0;
};

class SensorOverPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bench.Ready()); }

  SensorBench bench;
  PtyPeer& peer = bench.peer;
  Sdi12Sensor& sdi = bench.sdi;
  ScratchLog& log = bench.log;
};

}  // namespace zorvtest
