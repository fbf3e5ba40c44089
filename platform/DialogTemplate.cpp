#include "platform/DialogTemplate.h"

namespace {
const ResourceTable* g_resources = nullptr;
}

void AfxSetResourceTable(const ResourceTable* table) { g_resources = table; }
const ResourceTable* AfxGetResourceTable() { return g_resources; }

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
    if (!g_resources) return nullptr;
    for (const auto& d : g_resources->dialogs)
        if (d.id == id) return &d;
    return nullptr;
}

const IconResource* AfxFindIcon(UINT id) {
    if (!g_resources) return nullptr;
    for (const auto& i : g_resources->icons)
        if (i.id == id) return &i;
    return nullptr;
}
