#include "PortLoan.h"

#include "VADRO_Protocol.h"

namespace zorv {

ResultCode PortLoan::Lend(bool progress, std::uint32_t tries) {
  VADRO_Protocol& link = *proto_.vadro;
  return host_.BSLHandOff(link.handle, link.gReadBuffer, link.PortName(), progress, tries);
}

void PortLoan::TakeBack() { host_.BSLRelease(); }

ResultCode PortLoan::GiveBack() {
  if (givenBack_) return kResultNothing;
  givenBack_ = true;
  // The byte goes out while the link still holds the port; releasing the
  // host sends nothing, and the disconnect closes the port last.
  proto_.vadro->SendControl(kControlCommandMode);
  host_.BSLRelease();
  return proto_.ZPDisconnect();
}

}  // namespace zorv
