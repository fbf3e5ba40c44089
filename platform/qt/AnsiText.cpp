#include "platform/qt/AnsiText.h"

#include "platform/Cp1252.h"

namespace qt {

QString fromAnsi(const std::string& text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (const unsigned char ch : text) {
        // Every code point of the page is in the Basic Multilingual Plane.
        const char32_t c = platform::cp1252CodePoint(ch);
        out.append(QChar(c || !ch ? char16_t(c) : char16_t(0xFFFD)));
    }
    return out;
}

std::string toAnsi(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar ch : text) {
        const int byte = platform::cp1252Byte(ch.unicode());
        out.push_back(byte >= 0 ? static_cast<char>(byte) : '?');
    }
    return out;
}

QString withoutPrefix(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;  // "&x" shows x, "&&" shows &
        else if (text[i] == u'&')
            continue;  // a trailing '&' shows nothing
        out.append(text[i]);
    }
    return out;
}

}  // namespace qt
