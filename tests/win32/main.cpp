// The Windows backend tests; started with --hanging-window TITLE TEXT, this
// program is instead the other process whose window stops answering, and
// with --hold-buttons the one that holds mouse buttons when it is ended.
#include "tests/win32/TestWindows.h"

#include <gtest/gtest.h>

#include <cstring>

namespace wintest {
int HoldButtons();  // PointerTest.cpp
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--hanging-window") == 0)
        return wintest::RunHangingWindow(argv[2], argv[3]);
    if (argc == 2 && std::strcmp(argv[1], "--hold-buttons") == 0) return wintest::HoldButtons();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
