// The executable's resources as data: dialog templates, the string table, the
// icon and the version record. Every dialog host builds from this one table.
#pragma once

#include "platform/DialogTemplate.h"

const ResourceTable& AppResources();

// Registers AppResources() with the framework unless a table is registered
// already, so that a dialog of ours finds its template whether the program's
// application object or a test set things up.
void UseAppResources();

struct VersionResource {
    WORD fileVersion[4];
    WORD productVersion[4];
    const char* companyName;
    const char* fileDescription;
    const char* fileVersionText;
    const char* internalName;
    const char* legalCopyright;
    const char* originalFilename;
    const char* productName;
    const char* productVersionText;
};

extern const VersionResource kVersionResource;
