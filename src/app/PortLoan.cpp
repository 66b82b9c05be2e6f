#include "PortLoan.h"

#include "CommDevice.h"

namespace zorv {

void PortLoan::Lend(bool progress, std::uint32_t tries) { host_.TakeLine(progress, tries); }

void PortLoan::TakeBack() { host_.LeaveLine(); }

ResultCode PortLoan::GiveBack() {
  if (givenBack_) return kResultNothing;
  givenBack_ = true;
  // The byte goes out while the link still holds the port; leaving the line
  // sends nothing, and the disconnect closes the port last.
  connection_.Device().SendControl(kControlCommandMode);
  host_.LeaveLine();
  return connection_.Disconnect();
}

}  // namespace zorv
