// A dialog template's font on this system, and the dialog units it gives.
#pragma once

#include "platform/Afx.h"

#include <QFont>

#include <utility>

namespace qt {

// The template's face where this system has it, else the nearest sans face,
// at the template's point size.
QFont dialogFont(const DialogTemplate& tmpl);
// Dialog base units of a font as Windows computes them: the average width of
// the 52 letters (rounded) and the character height.
std::pair<int, int> fontBaseUnits(const QFont& font);

}  // namespace qt
