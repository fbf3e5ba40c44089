#include "app/StatusLine.h"

namespace app {

void StatusLine::Set(Topic topic, std::string text) {
    texts_[static_cast<int>(topic)] = std::move(text);
    Refresh();
}

void StatusLine::Refresh() {
    std::string line;
    for (int t = static_cast<int>(Topic::Count) - 1; t >= 0 && line.empty(); --t) line = texts_[t];
    if (line == shown_) return;
    shown_ = std::move(line);
    if (listener_) listener_(shown_);
}

StatusLine& Status() {
    static StatusLine line;
    return line;
}

}  // namespace app
