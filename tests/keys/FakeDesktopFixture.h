// A recording keyboard and a virtual clock on one trace, over a fake desktop.
#pragma once

#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/TraceKeyboard.h"
#include "tests/support/Services.h"

#include <gtest/gtest.h>

template <class Base = ::testing::Test, class Trace = sim::MemoryTrace>
class OnFakeDesktop : public Base {
protected:
    Trace trace;
    sim::TraceKeyboard keyboard{trace};
    sim::VirtualClock clock{&trace};
    sim::FakeDesktop desk;
    testsupport::Services services{keyboard, clock, desk};
};
