#include "LineSteps.h"

#include "RunNumbers.h"
#include "CommDevice.h"
#include "Sdi12Sensor.h"
#include "SerialPort.h"

namespace zorv {

ResultCode ProbeLoader(InstrumentConnection& proto, LoaderHost& host, const std::string& portName) {
  proto.vadro->SendControl(kByteTransparent);
  DelayMs(kPauseAfterTransparentMs);
  return host.Probe(portName.c_str(), kCheckBaud);
}

void LeaveWaitingLoader(InstrumentConnection& proto) {
  proto.vadro->SendControl(kByteCommandMode);
  DelayMs(kPauseAfterWaitingLoaderMs);
}

void TalkToSensor(InstrumentConnection& proto) {
  proto.vadro->SendControl(kByteSdiMode);
  DelayMs(kPauseBeforeSaveMs);
}

ResultCode CheckNewFirmware(InstrumentConnection& proto, PortLoan& loan) {
  loan.TakeBack();
  proto.vadro->SendControl(kByteSdiMode);
  DelayMs(kPauseBeforeCheckMs);
  return proto.sdi12->CheckFirmware();
}

}  // namespace zorv
