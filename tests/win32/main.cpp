// The Windows backend tests; started with --hanging-window TITLE TEXT, this
// program is instead the other process whose window stops answering.
#include "tests/win32/TestWindows.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--hanging-window") == 0)
        return wintest::RunHangingWindow(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
