// Dialog templates as data: one table serves every dialog host.
#pragma once

#include "platform/Win32Types.h"

#include <span>

struct ControlTemplate {
    int id;                 // -1 for a static that nothing addresses
    const char* className;  // "button", "static", "edit", "msctls_updown32"
    const char* text;       // for an icon static: the icon resource name, e.g. "#128"
    short x, y, cx, cy;     // dialog units
    DWORD style;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    short x, y, cx, cy;  // dialog units
    const char* fontName;
    WORD pointSize;
    WORD weight;
    bool italic;
    BYTE charset;
    DWORD style;
    DWORD exStyle;
    std::span<const ControlTemplate> controls;
};

// 16-colour icon image: one palette index (0..15) per pixel, rows from the top.
struct IconImage {
    int width, height;
    const unsigned char* pixels;
};

struct IconResource {
    UINT id;
    std::span<const IconImage> images;  // largest first
};

struct StringResource {
    UINT id;
    const char* text;
};

// The executable's resources; the application registers its table at start.
struct ResourceTable {
    std::span<const DialogTemplate> dialogs;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
};

void AfxSetResourceTable(const ResourceTable* table);
const ResourceTable* AfxGetResourceTable();
const DialogTemplate* AfxFindDialogTemplate(UINT id);
const IconResource* AfxFindIcon(UINT id);
