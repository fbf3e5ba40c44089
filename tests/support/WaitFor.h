// Waiting for evidence instead of sleeping a guessed time.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Polls `done` every `every` until it holds or `limit` has passed, and looks
// once more at the end so that a slow last poll is not mistaken for a timeout.
template <class Done>
bool WaitFor(Done&& done, std::chrono::milliseconds limit,
             std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace testsupport
