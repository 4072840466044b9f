#pragma once

// Byte-string comparisons for the core tests: where two buffers first differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelmora::testing {

// The first offset at which a and b differ (the shorter length when one is a prefix of the
// other), or nothing when they are equal.
inline std::optional<std::size_t> FirstDifference(const std::vector<std::uint8_t>& a,
                                                  const std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return i;
    }
    if (a.size() != b.size()) return std::min(a.size(), b.size());
    return std::nullopt;
}

// Success when equal; otherwise names the first differing offset and both bytes, or the lengths.
inline ::testing::AssertionResult SameBytes(const std::vector<std::uint8_t>& expected,
                                            const std::vector<std::uint8_t>& actual) {
    const auto difference = FirstDifference(expected, actual);
    if (!difference) return ::testing::AssertionSuccess();
    if (*difference < expected.size() && *difference < actual.size()) {
        return ::testing::AssertionFailure()
               << "first difference at offset " << *difference << ": expected "
               << int{expected[*difference]} << ", got " << int{actual[*difference]};
    }
    return ::testing::AssertionFailure()
           << "length " << actual.size() << ", expected " << expected.size();
}

}  // namespace pelmora::testing
