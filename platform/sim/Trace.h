// Where the recording backends write their lines: one line per platform call,
// in call order, so that a whole run can be compared as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sim {

class Trace {
public:
    virtual ~Trace() = default;
    virtual void line(const std::string& text) = 0;
};

// Keeps every line for a test to compare.
class MemoryTrace : public Trace {
public:
    void line(const std::string& text) override { lines.push_back(text); }
    // The lines joined with '\n' (no newline after the last one).
    std::string str() const;
    void clear() { lines.clear(); }

    std::vector<std::string> lines;
};

// Writes each line at once, so a trace and other output interleave in order.
class StreamTrace : public Trace {
public:
    explicit StreamTrace(std::FILE* stream) : stream_(stream) {}
    void line(const std::string& text) override;

private:
    std::FILE* stream_;
};

}  // namespace sim
