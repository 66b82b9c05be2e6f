// The platform's table from a system error number to the port's fault, and
// the code each fault is given: the numbers a pulled adapter, a port held
// elsewhere or a device that is no serial port bring, on each platform.
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "ResultCodes.h"
#include "SerialBackend.h"
#include "SerialPort.h"

using namespace zorv;
using port::Fault;
using port::Step;

namespace {

struct MappingCase {
  Step step;
  int number;
  Fault fault;
};

#ifdef _WIN32
const MappingCase kMapping[] = {
    {Step::Open, ERROR_FILE_NOT_FOUND, Fault::Absent},
    {Step::Open, ERROR_PATH_NOT_FOUND, Fault::Absent},
    // Opened without sharing, a port another program has is "access denied".
    {Step::Open, ERROR_ACCESS_DENIED, Fault::Busy},
    {Step::Open, ERROR_SHARING_VIOLATION, Fault::Busy},
    {Step::Open, ERROR_GEN_FAILURE, Fault::SetUp},
    // GetCommState or SetCommState refused: whatever the number, a set-up fault.
    {Step::SetUp, ERROR_INVALID_FUNCTION, Fault::SetUp},
    {Step::SetUp, ERROR_GEN_FAILURE, Fault::SetUp},
    {Step::SetUp, ERROR_ACCESS_DENIED, Fault::SetUp},
    // Once open, the numbers a USB serial driver gives for its unplugged device.
    {Step::Transfer, ERROR_BAD_COMMAND, Fault::Gone},
    {Step::Transfer, ERROR_DEVICE_REMOVED, Fault::Gone},
    {Step::Transfer, ERROR_OPERATION_ABORTED, Fault::Gone},
    {Step::Transfer, ERROR_ACCESS_DENIED, Fault::Gone},
    {Step::Transfer, ERROR_GEN_FAILURE, Fault::Gone},
    {Step::Transfer, ERROR_DEVICE_NOT_CONNECTED, Fault::Gone},
    {Step::Transfer, ERROR_INVALID_HANDLE, Fault::Gone},
    {Step::Transfer, ERROR_INVALID_PARAMETER, Fault::Failed},
    {Step::Transfer, ERROR_SEM_TIMEOUT, Fault::Failed},
};
// Well past the numbers a serial port's calls give.
constexpr int kHighestNumber = 2000;
#else
const MappingCase kMapping[] = {
    {Step::Open, ENOENT, Fault::Absent},
    {Step::Open, ENODEV, Fault::Absent},
    {Step::Open, ENXIO, Fault::Absent},
    {Step::Open, EBUSY, Fault::Busy},
    {Step::Open, EACCES, Fault::NoPermission},
    {Step::Open, EPERM, Fault::NoPermission},
    // The device is there but does not work as a serial port.
    {Step::Open, EIO, Fault::SetUp},
    {Step::Open, ENOTTY, Fault::SetUp},
    {Step::SetUp, EIO, Fault::SetUp},
    {Step::SetUp, EINVAL, Fault::SetUp},
    {Step::SetUp, ENOTTY, Fault::SetUp},
    // Once open, a hung-up line or an unplugged adapter.
    {Step::Transfer, EIO, Fault::Gone},
    {Step::Transfer, ENXIO, Fault::Gone},
    {Step::Transfer, ENODEV, Fault::Gone},
    {Step::Transfer, EPIPE, Fault::Gone},
    {Step::Transfer, EINVAL, Fault::Failed},
};
constexpr int kHighestNumber = 200;
#endif

TEST(PortFaults, SystemNumbersFallIntoTheirFaults) {
  for (const MappingCase& c : kMapping) {
    EXPECT_EQ(port::FaultOf(c.step, c.number), c.fault)
        << "step " << static_cast<int>(c.step) << ", system error " << c.number;
  }
}

TEST(PortFaults, EachFaultHasACodeOfItsOwn) {
  const struct {
    Fault fault;
    ResultCode code;
  } kCodes[] = {
      {Fault::Absent, kErrPortAbsent}, {Fault::Busy, kErrPortBusy},  {Fault::NoPermission, kErrPortNoPermission},
      {Fault::SetUp, kErrPortSetUp},   {Fault::Gone, kErrPortGone},  {Fault::Failed, kErrNoAnswer},
  };
  for (const auto& c : kCodes) EXPECT_EQ(PortFaultCode(c.fault), c.code) << static_cast<int>(c.fault);
}

// Every code the port builds from a system error has a name, whatever the
// number: none can pass for another layer's code or be "unnamed".
TEST(PortFaults, EveryCodeBuiltFromASystemErrorIsNamed) {
  for (const Step step : {Step::Open, Step::SetUp, Step::Transfer}) {
    for (int number = 1; number <= kHighestNumber; ++number) {
      const ResultCode code = PortFaultCode(port::FaultOf(step, number));
      const std::string name = ResultName(code, ResultLayer::Serial);
      ASSERT_NE(name, "unnamed") << "step " << static_cast<int>(step) << ", system error " << number;
      ASSERT_EQ(name.find('/'), std::string::npos) << name;
    }
  }
}

}  // namespace
