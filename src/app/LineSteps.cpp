#include "LineSteps.h"

#include "RunNumbers.h"
#include "VADRO_Protocol.h"
#include "ZorvSDI12.h"
#include "ZorvSerial.h"

namespace zorv {

ResultCode ProbeLoader(Zorv_protocol& proto, ZorvBSLHost& host, const std::string& portName) {
  proto.vadro->SendControl(kByteTransparent);
  DelayMs(kPauseAfterTransparentMs);
  return host.BSLCheck(portName.c_str(), kCheckBaud);
}

void LeaveWaitingLoader(Zorv_protocol& proto) {
  proto.vadro->SendControl(kByteCommandMode);
  DelayMs(kPauseAfterWaitingLoaderMs);
}

void TalkToSensor(Zorv_protocol& proto) {
  proto.vadro->SendControl(kByteSdiMode);
  DelayMs(kPauseBeforeSaveMs);
}

ResultCode CheckNewFirmware(Zorv_protocol& proto, PortLoan& loan) {
  loan.TakeBack();
  proto.vadro->SendControl(kByteSdiMode);
  DelayMs(kPauseBeforeCheckMs);
  return proto.sdi12->SDICheckBinary();
}

}  // namespace zorv
