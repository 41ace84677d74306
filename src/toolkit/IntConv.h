// Integer conversion and formatting as story scripts expect them: optional leading blanks, an
// optional sign, decimal digits or hexadecimal after "$", "x", "X", "0x", "0X", nothing after.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {
std::optional<int32_t> tryStrToInt(std::string_view s);
// Throws EConvertError("'s' is not a valid integer value").
int32_t StrToInt(std::string_view s);
std::string IntToStr(int32_t v);
// IntToStr into a string that is already there (its storage is used again).
void AssignIntToStr(std::string& to, int32_t v);
// 32-bit arithmetic that wraps around, as the layout formulas did where they came from:
// scripts may set sizes whose products leave the int range.
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
}  // namespace orv
