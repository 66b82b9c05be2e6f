// The steps of an update on the line that involve no person: control bytes,
// the pauses the devices need after them, and the question put to the loader
// or the sensor. Written once here, they are called by the update run and by
// the tests that walk an update step by step, so the order of bytes on the
// wire cannot drift apart between the two.
#pragma once

#include <string>

#include "PortLoan.h"
#include "LoaderHost.h"
#include "ResultCodes.h"
#include "InstrumentConnection.h"

namespace zorv {

// The comm device made transparent, then asked whether the sensor's loader
// runs already (Probe's result: kErrLoaderActive, kErrLoaderWaiting, ...).
ResultCode ProbeLoader(InstrumentConnection& connection, LoaderHost& host, const std::string& portName);

// A loader that waits for its attach and will not be finished here: the comm
// device goes back to command mode, with the time it needs to get there.
void LeaveWaitingLoader(InstrumentConnection& connection);

// The comm device put through to the sensor in SDI-12 mode, with the time
// the sensor needs before its first question.
void TalkToSensor(InstrumentConnection& connection);

// The loader is done: the port is the link's again, the comm device goes to
// SDI-12 mode, and once the sensor has restarted it is asked whether its new
// firmware is whole (CheckFirmware's result).
ResultCode CheckNewFirmware(InstrumentConnection& connection, PortLoan& loan);

}  // namespace zorv
