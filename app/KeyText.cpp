#include "app/KeyText.h"

#include <cstdio>

std::string KeyText(int keyCode) {
    char text[40];
    // The character goes through as a signed char: bytes 128..255 are the
    // code page's own characters, and byte 0 ends the formatted text.
    std::snprintf(text, sizeof text, "ascii: %d, char: %c", keyCode,
                  static_cast<signed char>(keyCode & 0xFF));
    return std::string(text);
}
