// Keysyms against characters, as xkbcommon converts them, from tables made
// from xkbcommon when the program is built: typing on X11 then loads no
// xkbcommon.
#pragma once

namespace platform::x11 {

// xkb_keysym_to_utf32: the character keysym types, 0 for none.
char32_t keysymToUtf32(unsigned long keysym);

// xkb_utf32_to_keysym of the Windows-1252 character b; 0 for none.
unsigned long keysymOfCp1252(unsigned char b);

}  // namespace platform::x11
