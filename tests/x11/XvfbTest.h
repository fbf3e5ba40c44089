// A test on the program's one Xvfb, set to the US layout, with a temporary
// folder of its own; skipped only where Xvfb is not installed.
#pragma once

#include "tests/support/TempDir.h"
#include "tests/x11/Xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testing_x11 {

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_.running()) << "Xvfb did not start";
        ASSERT_TRUE(server_.setLayout("us"));
    }
    // For a fixture's own SetUp after this one's: whether to go on.
    bool ServerReady() const { return !IsSkipped() && !HasFatalFailure(); }

    Xvfb& server_ = Xvfb::shared();
    testsupport::TempDir temp_{"telvanor-x11"};
    const std::filesystem::path dir_ = temp_.path();
};

}  // namespace testing_x11
