// XTEST's FakeInput request for a key, written as libXtst writes it.
#include "platform/x11/XConnection.h"

#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>

namespace platform::x11 {

int xtestOpcode(Display* dpy) {
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(dpy, XTestExtensionName, &opcode, &event, &error) ? opcode : 0;
}

void fakeKey(Display* dpy, int opcode, unsigned keycode, bool press) {
    if (!opcode) return;
    LockDisplay(dpy);
    xXTestFakeInputReq* req;
    GetReq(XTestFakeInput, req);
    req->reqType = static_cast<CARD8>(opcode);
    req->xtReqType = X_XTestFakeInput;
    req->type = press ? KeyPress : KeyRelease;
    req->detail = static_cast<CARD8>(keycode);
    req->time = CurrentTime;
    req->root = None;
    req->rootX = req->rootY = 0;
    req->deviceid = 0;
    UnlockDisplay(dpy);
    SyncHandle();
}

}  // namespace platform::x11
