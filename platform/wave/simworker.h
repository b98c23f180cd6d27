// Internal: the driver thread of a simulated device.
#pragma once

#include "platform/wave/simstate.h"

namespace pk {

// Body of the device's driver thread; ends after the close message once
// the device is marked closing.
void simWorkerRun(SimDevicePtr device);
// Hands a stop or reset to the driver thread and waits until it is done,
// its returned buffers delivered.
void simWorkerRequest(SimDevice& device, SimDevice::Request request);

}  // namespace pk
