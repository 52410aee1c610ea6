// A test in a fresh folder of the unprivileged user's own (fault_child.h),
// removed afterwards whatever modes a case left in it. `Base` is
// testing::Test, or testing::TestWithParam<Row> for a table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "fault_child.h"
#include "folders.h"

template <class Base = testing::Test>
class InUserFolder : public Base {
protected:
    explicit InUserFolder(const char* prefix) : prefix_(prefix) {}
    void SetUp() override {
        dir_ = faults::userFolder(prefix_);
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { testsupport::removeFolder(dir_); }

    std::filesystem::path dir_;

private:
    const char* prefix_;
};
