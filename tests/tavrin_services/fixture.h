// A scripted machine with the program started, for the services' tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tavrin/services/scripted/scripted.h"
#include "tavrin/services/services.h"

namespace tavrin::testing {

// Runs `call` and returns the terminal output of the program end that it
// must lead to; fails the test if the program goes on.
inline std::string fatal_report(scripted::ScriptedMachine& machine,
                                const std::function<void()>& call) {
    try {
        call();
    } catch (const scripted::ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 0);
        return machine.terminal_output();
    }
    ADD_FAILURE() << "the program did not end";
    return {};
}

class Services : public ::testing::Test {
  protected:
    void SetUp() override { start_program(); }

    void graphics_mode() { set_screen_mode(13); }

    std::uint8_t pixel(int x, int y) const {
        return frame_pixels()[static_cast<std::size_t>(y) * kScreenWidth + x];
    }

    std::string fatal_report(const std::function<void()>& call) {
        return testing::fatal_report(machine, call);
    }

    scripted::ScriptedMachine machine;
};

inline constexpr const char* kIllegalCallLine =
    "Illegal function call in module TAVRIN   at address ";

}  // namespace tavrin::testing
