// The key box's text for a key code: "ascii: %d, char: %c".
#pragma once

#include <string>

// The code in decimal, then the character of its low byte; a low byte of 0
// ends the text after "char: ".
std::string KeyText(int keyCode);
