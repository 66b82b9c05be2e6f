/*
 * Each step sends one control byte to the comm device and then waits a fixed pause from
 * RunNumbers.h before anything more is asked.
 */
#include "LineSteps.h"

#include "RunNumbers.h"
#include "CommDevice.h"
#include "Sdi12Sensor.h"
#include "SerialPort.h"

namespace zorv {

ResultCode ProbeLoader(InstrumentConnection& connection, LoaderHost& host, const std::string& portName) {
  connection.Device().SendControl(kByteTransparent);
  DelayMs(kPauseAfterTransparentMs);
  return host.Probe(portName.c_str(), kCheckBaud);
}

void LeaveWaitingLoader(InstrumentConnection& connection) {
  connection.Device().SendControl(kByteCommandMode);
  DelayMs(kPauseAfterWaitingLoaderMs);
}

void TalkToSensor(InstrumentConnection& connection) {
  connection.Device().SendControl(kByteSdiMode);
  DelayMs(kPauseBeforeSaveMs);
}

// TakeBack comes first, so the loader host is off the line before the sensor is asked in SDI-12
// mode.
ResultCode CheckNewFirmware(InstrumentConnection& connection, PortLoan& loan) {
  loan.TakeBack();
  connection.Device().SendControl(kByteSdiMode);
  DelayMs(kPauseBeforeCheckMs);
  return connection.Sensor().CheckFirmware();
}

}  // namespace zorv
