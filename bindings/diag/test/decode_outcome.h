#pragma once
// Table-driven decoding checks: an input either decodes to the expected
// value or fails with exactly the expected text.

#include <gtest/gtest.h>

#include <exception>

namespace decode_test {

const char* const kReadBeyond = "Read beyond the end of the data buffer";
const char* const kInvalidEnd = "Deserialization calculated invalid end position.";
const char* const kTooSmall =
    "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a "
    "mismatch between the data models of sender and receiver.";

/// Runs `decode()`; with `error` null it must succeed and its value must
/// equal `expected`, otherwise it must throw a std::exception whose text is
/// `error`.
template <class Decode, class T>
void expect_outcome(const char* name, Decode decode, const T& expected, const char* error) {
    SCOPED_TRACE(name);
    try {
        const auto decoded = decode();
        EXPECT_EQ(error, nullptr) << "decoded although it should fail";
        EXPECT_EQ(decoded, expected);
    } catch (const std::exception& e) {
        ASSERT_NE(error, nullptr) << e.what();
        EXPECT_STREQ(e.what(), error);
    }
}

}  // namespace decode_test
