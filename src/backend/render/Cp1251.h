// Windows-1251 <-> Unicode for one byte at a time. Script text stays in bytes everywhere
// else; only glyph lookup and the UTF-8 dump convert.
#pragma once
#include <cstdint>
#include <string>

namespace orv {
char32_t unicodeOf1251(unsigned char c);
std::string utf8Of1251(const std::string& bytes);
std::string utf8Of(char32_t cp);
// Unicode to Windows-1251; characters without a byte become '?'.
std::string cp1251OfUtf8(const std::string& utf8);
}  // namespace orv
