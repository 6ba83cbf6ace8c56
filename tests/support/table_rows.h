// Table rows print as their name in failure messages instead of as raw bytes. The rows
// of the tests live in rendalo::(anonymous), where argument-dependent lookup finds
// this printer.
#pragma once

#include <ostream>

namespace rendalo {
namespace {

template <typename Row>
  requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

}  // namespace
}  // namespace rendalo
