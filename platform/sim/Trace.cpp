/*
 * Joins a MemoryTrace's lines for comparison, and writes and flushes each StreamTrace line
 * together with its newline.
 */
#include "platform/sim/Trace.h"

namespace sim {

std::string MemoryTrace::str() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

void StreamTrace::line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

}  // namespace sim
