// The icons of the resource table as Qt icons.
#pragma once

#include "platform/Afx.h"

#include <QIcon>

#include <string>

namespace qt {

// An icon resource handle (AfxLoadIcon) as a Qt icon; null for anything else.
QIcon iconFromHandle(HICON icon);
// The icon an icon static names by its text, "#128" (or just "128"); null
// when the text names none.
HICON iconNamed(const std::string& text);

}  // namespace qt
