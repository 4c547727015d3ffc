#pragma once

#include "hostsim/ScratchFolder.hpp"
#include "hostsim/SimulatedHost.hpp"

#include <gtest/gtest.h>

#include <memory>

// Each test gets its own scratch root and a simulated host on it.
class HostTest : public ::testing::Test {
protected:
    hostsim::ScratchFolder scratch;
    std::unique_ptr<hostsim::SimulatedHost> host = std::make_unique<hostsim::SimulatedHost>(scratch.Path());
};
