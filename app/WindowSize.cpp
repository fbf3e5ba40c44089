#include "app/WindowSize.h"

#include "acquisition/Settings.h"
#include "platform/DialogHost.h"
#include "platform/DialogTemplate.h"

namespace app {

namespace {

// A size edited by hand beyond any screen is taken as none.
constexpr int kLargest = 10000;

int StoredExtent(const char* key) {
    const int v = ReadSetting(key, 0);
    return v > 0 && v <= kLargest ? v : 0;
}

// An extent not stored is the template's: it is written once it differs.
void Keep(const char* key, int value, int templateValue) {
    const int stored = StoredExtent(key);
    if ((stored ? stored : templateValue) != value) WriteSetting(key, value);
}

}  // namespace

void LetWindowGrow(CDialog& dlg, int growId) {
    platform::WindowSize start;
    start.cx = StoredExtent(kKeyWindowWidth);
    start.cy = StoredExtent(kKeyWindowHeight);
    start.maximised = ReadSetting(kKeyWindowMaximised, 0) != 0;
    const DialogTemplate* tmpl = AfxFindDialogTemplate(dlg.templateId());
    const int cx = tmpl ? tmpl->cx : 0, cy = tmpl ? tmpl->cy : 0;
    platform::dialogHost().AllowResize(dlg, growId, start, [cx, cy](const platform::WindowSize& size) {
        Keep(kKeyWindowWidth, size.cx, cx);
        Keep(kKeyWindowHeight, size.cy, cy);
        if ((ReadSetting(kKeyWindowMaximised, 0) != 0) != size.maximised)
            WriteSetting(kKeyWindowMaximised, size.maximised ? 1 : 0);
    });
}

}  // namespace app
