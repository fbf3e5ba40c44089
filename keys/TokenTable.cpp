// Token path of the compiler. Not built yet: every '<' compiles as a literal.
#include "keys/KeySequence.h"

std::size_t CKeySequence::CompileToken(std::size_t p, CompileState&) { return p; }

TokenClass CKeySequence::LookupToken(const std::string&, KeyEvent& ev) {
    ev.action = Press;
    ev.kind = Plain;
    return tcUnknown;
}

int CKeySequence::ReadTokenArgument(const std::string&, std::string& out, std::size_t) {
    out.clear();
    return 0;
}
