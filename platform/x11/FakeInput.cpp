// XTEST's FakeInput request for a key, a button or motion, written as libXtst writes it.
#include "platform/x11/XConnection.h"

#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>

namespace platform::x11 {

int xtestOpcode(Display* dpy) {
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(dpy, XTestExtensionName, &opcode, &event, &error) ? opcode : 0;
}

namespace {

void fakeInput(Display* dpy, int opcode, int type, unsigned detail, int x, int y) {
    if (!opcode) return;
    LockDisplay(dpy);
    xXTestFakeInputReq* req;
    GetReq(XTestFakeInput, req);
    req->reqType = static_cast<CARD8>(opcode);
    req->xtReqType = X_XTestFakeInput;
    req->type = static_cast<BYTE>(type);
    req->detail = static_cast<CARD8>(detail);
    req->time = CurrentTime;
    req->root = None;
    req->rootX = static_cast<INT16>(x);
    req->rootY = static_cast<INT16>(y);
    req->deviceid = 0;
    UnlockDisplay(dpy);
    SyncHandle();
}

}  // namespace

void fakeKey(Display* dpy, int opcode, unsigned keycode, bool press) {
    fakeInput(dpy, opcode, press ? KeyPress : KeyRelease, keycode, 0, 0);
}

void fakeButton(Display* dpy, int opcode, unsigned button, bool press) {
    fakeInput(dpy, opcode, press ? ButtonPress : ButtonRelease, button, 0, 0);
}

// A detail of True makes the position relative to where the pointer is.
void fakeMotion(Display* dpy, int opcode, int dx, int dy) {
    fakeInput(dpy, opcode, MotionNotify, True, dx, dy);
}

}  // namespace platform::x11
