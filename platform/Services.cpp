#include "platform/Services.h"

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/DeviceDriver.h"
#include "platform/DialogHost.h"
#include "platform/Keyboard.h"
#include "platform/Profile.h"

namespace platform {

Keyboard& keyboard() { return service<Keyboard>(); }
Clock& clock() { return service<Clock>(); }
Desktop& desktop() { return service<Desktop>(); }
DeviceDriver& deviceDriver() { return service<DeviceDriver>(); }
Profile& profile() { return service<Profile>(); }
DialogHost& dialogHost() { return service<DialogHost>(); }

}  // namespace platform
