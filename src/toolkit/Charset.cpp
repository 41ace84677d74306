/*
 * Turns UTF-8 text into Windows-1251 bytes by calling the renderer's code-page converter.
 */
#include "toolkit/Charset.h"

#include "backend/render/Cp1251.h"

namespace orv {

std::string AnsiOf(const std::string& utf8) { return cp1251OfUtf8(utf8); }

}  // namespace orv
