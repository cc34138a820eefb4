/*
 * These tests cover the command-driven EngineTimer against a fake platform clock that starts at
 * one second and moves only through Advance, so every reading is exact. SetUp restarts the timer
 * after switching to the fake clock, and TearDown restarts it again after restoring the real one,
 * so no fake state reaches later tests. Elapsed time is measured since the previous reading. App
 * time excludes stopped spans, and absolute time is the clock itself.
 */
#include <gtest/gtest.h>

#include "engine/EngineTimer.h"

#include <platform_clock.h>

namespace {

class EngineTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetFakeClock(true, 1000000000LL);
        EngineTimerRestart();
    }
    void TearDown() override {
        platform::SetFakeClock(false);
        EngineTimerRestart();
    }
    // Seconds become nanoseconds for the fake clock: 0.5 s advances it by 500000000.
    static void Advance(double seconds) { platform::AdvanceFakeClock(static_cast<int64_t>(seconds * 1e9)); }
};

TEST_F(EngineTimerTest, ElapsedTimeBetweenReadings) {
    EngineTimer(TIMER_START);
    Advance(0.5);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETELAPSEDTIME), 0.5f);
    Advance(0.25);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETELAPSEDTIME), 0.25f);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETELAPSEDTIME), 0.0f);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETAPPTIME), 0.75f);
    // The clock started at 1.0 s, plus 0.75 s advanced, gives 1.75.
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETABSOLUTETIME), 1.75f);
}

TEST_F(EngineTimerTest, StopFreezesAndStartRemovesTheStoppedSpan) {
    EngineTimer(TIMER_START);
    Advance(1.0);
    EngineTimer(TIMER_STOP);
    Advance(10.0);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETAPPTIME), 1.0f);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETELAPSEDTIME), 0.0f);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETABSOLUTETIME), 12.0f) << "absolute time ignores the stop";
    // While stopped, ADVANCE steps app time by 0.1 s.
    EngineTimer(TIMER_ADVANCE);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETAPPTIME), 1.1f);
    // The advanced tenth stays: the stopped span ends 0.1 s later than it began.
    EngineTimer(TIMER_START);
    Advance(0.5);
    EXPECT_NEAR(EngineTimer(TIMER_GETAPPTIME), 1.6f, 1e-6);
}

TEST_F(EngineTimerTest, ResetAndUnknownCommands) {
    EngineTimer(TIMER_START);
    Advance(3.0);
    // An unknown command returns -1.
    EXPECT_EQ(EngineTimer(99), -1.0f);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETAPPTIME), 3.0f) << "an unknown command changes nothing";
    EngineTimer(TIMER_RESET);
    Advance(0.5);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETAPPTIME), 0.5f);
    EXPECT_FLOAT_EQ(EngineTimer(TIMER_GETELAPSEDTIME), 0.5f);
}

// After a restart the timer is stopped, so the 5 s before START never count.
TEST_F(EngineTimerTest, StartsStoppedSoTheFirstStartBeginsAtZero) {
    Advance(5.0);
    EngineTimer(TIMER_START);
    Advance(0.1);
    EXPECT_NEAR(EngineTimer(TIMER_GETAPPTIME), 0.1f, 1e-6);
}

}  // namespace
