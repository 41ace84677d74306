#include "toolkit/IntConv.h"

#include <charconv>

#include "toolkit/Errors.h"

namespace orv {

namespace {

// The conversion itself; false when the text is no number. (A bool and an out parameter rather
// than an optional: this is on the path of every number a story reads.)
bool parseInt(std::string_view s, int32_t& out) {
    // Most numbers in stories are a few plain digits (a number argument comes with its leading
    // "0", a variable's value as IntToStr wrote it): those cannot overflow.
    if (!s.empty() && s.size() <= 9) {
        int32_t v = 0;
        size_t i = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
        if (i == s.size()) {
            out = v;
            return true;
        }
    }
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    bool hex = false;
    if (i < n && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i < n && (s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n) return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull) return false;
    }
    if (hex) {
        // Hexadecimal spells the 32 bits directly: $FFFFFFFF is -1.
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(v));
        out = neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
        return true;
    }
    if (neg) {
        if (v > 2147483648ull) return false;
        out = static_cast<int32_t>(-static_cast<int64_t>(v));
        return true;
    }
    if (v > 2147483647ull) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

std::optional<int32_t> tryStrToInt(std::string_view s) {
    int32_t v;
    if (!parseInt(s, v)) return std::nullopt;
    return v;
}

int32_t StrToInt(std::string_view s) {
    int32_t v;
    if (!parseInt(s, v)) throw EConvertError(std::string(s));
    return v;
}

std::string IntToStr(int32_t v) { return std::to_string(v); }

void AssignIntToStr(std::string& to, int32_t v) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    to.assign(digits, static_cast<size_t>(end - digits));
}

}  // namespace orv
