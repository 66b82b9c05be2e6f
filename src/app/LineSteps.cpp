#include "LineSteps.h"

#include "RunNumbers.h"
#include "CommDevice.h"
#include "Sdi12Sensor.h"
#include "SerialPort.h"

namespace zorv {

ResultCode ProbeLoader(InstrumentConnection& proto, LoaderHost& host, const std::string& portName) {
  proto.Device()->SendControl(kByteTransparent);
  DelayMs(kPauseAfterTransparentMs);
  return host.Probe(portName.c_str(), kCheckBaud);
}

void LeaveWaitingLoader(InstrumentConnection& proto) {
  proto.Device()->SendControl(kByteCommandMode);
  DelayMs(kPauseAfterWaitingLoaderMs);
}

void TalkToSensor(InstrumentConnection& proto) {
  proto.Device()->SendControl(kByteSdiMode);
  DelayMs(kPauseBeforeSaveMs);
}

ResultCode CheckNewFirmware(InstrumentConnection& proto, PortLoan& loan) {
  loan.TakeBack();
  proto.Device()->SendControl(kByteSdiMode);
  DelayMs(kPauseBeforeCheckMs);
  return proto.Sensor()->CheckFirmware();
}

}  // namespace zorv
