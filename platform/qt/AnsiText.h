// The system's 8-bit text (Windows-1252) as Qt shows it and back.
#pragma once

#include <QString>

#include <string>

namespace qt {

// U+FFFD for the five bytes the code page leaves undefined.
QString fromAnsi(const std::string& text);
// Typed text in the code page; '?' for what it has no character for.
std::string toAnsi(const QString& text);
// A static's text as shown: '&' marks a mnemonic and "&&" is one '&'.
QString withoutPrefix(const QString& text);

}  // namespace qt
