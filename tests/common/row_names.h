// The names of a table's rows as GoogleTest names them, so that each row is
// a test of its own, run and shown alone: INSTANTIATE_TEST_SUITE_P(Table,
// Suite, testing::ValuesIn(rows()), RowName()) names each from its `name`.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// `text` in one word: each run of letters and digits begun in capitals,
// everything else left out ("full disk: in place" is "FullDiskInPlace").
std::string rowName(const std::string& text);

struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return rowName(info.param.name);
    }
};

}  // namespace testsupport
