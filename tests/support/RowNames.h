// Names parameterised tests after their table rows' `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

struct TRowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return std::string(row.param.name);
    }
};

}  // namespace testsupport
