// A command layer on a scripted pseudo-terminal peer: the link's fixture
// (port not yet opened) and the command layer's (port open).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "PtyPeer.h"
#include "TestLog.h"
#include "CommDevice.h"

namespace zorvtest {

using namespace zorv;

struct Exchange {
  ResultCode rc = 0;
  std::string text;  // what landed in the caller's buffer, up to its terminator
  std::uint32_t size = 0;
  std::uint32_t elapsed = 0;
};

// The peer, a log, a port and a command layer set to three tries; nothing
// opened.
class PeerAndCommandLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok());
    LinkOptions options{};
    options.serialTries = 3;
    ASSERT_EQ(device.ConfigureLink(&options, LinkOptionsAccess::kStore), 1);
  }

  std::size_t Sent(const std::string& command) const { return CountOf(peer.Received(), command); }

  TestLog log{zorv::kLogTrace};
  PtyPeer peer;
  // The port an instrument connection would own; the link talks over it.
  SerialPort port{log.get()};
  CommDevice device{log.get(), port};
};

class CommandLayerOverPty : public PeerAndCommandLayer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PeerAndCommandLayer::SetUp());
    ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 9600), 1);
  }

  Exchange Run(const char* command, std::uint32_t msTimeout, std::uint32_t capacity = 64) {
    Exchange e;
    std::string buffer(capacity, 'x');
    e.size = capacity;
    e.rc = device.Command(command, '>', msTimeout, buffer.data(), &e.size, &e.elapsed);
    e.text = buffer.c_str();
    return e;
  }
};

}  // namespace zorvtest
