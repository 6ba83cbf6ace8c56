// Tables of cases: each row has a name. RowName names a row's test after it,
//
//   INSTANTIATE_TEST_SUITE_P(Rows, Suite, ::testing::ValuesIn(kRows), testing::RowName());
//
// and rows print as their name in failure messages instead of as raw bytes (the rows of
// the tests live in rendalo::(anonymous), where argument-dependent lookup finds PrintTo).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace rendalo {
namespace testing {

struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace testing

namespace {

template <typename Row>
  requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

}  // namespace
}  // namespace rendalo
