// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine/sjis.h"

// A C library without code page 932 (the web build's) converts by a table made from the build
// machine's iconv instead, so both builds give the same bytes.
#ifdef TONVERA_CP932_TABLE

#include "platform/machine/cp932_table.h"

std::string sjisToUtf8(std::string_view sjis) {
    return cp932TableToUtf8(sjis);
}
std::string utf8ToSjis(std::string_view utf8) {
    return utf8ToCp932Table(utf8);
}

#else

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

// One converter per direction, opened on first use and kept.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; a byte that does not convert is copied and skipped.
    std::string convert(std::string_view in) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return std::string(in);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> buffer(in.size() * 4 + 16);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = buffer.data();
            std::size_t dstLeft = buffer.size();
            const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer.data(), buffer.size() - dstLeft);
            if (rc == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG)
                    continue;
                out.push_back(*src);  // not convertible or cut short: keep the byte
                ++src;
                --srcLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

  private:
    iconv_t cd_;
};

Converter& toUtf8() {
    static Converter c("UTF-8", "CP932");
    return c;
}
Converter& fromUtf8() {
    static Converter c("CP932", "UTF-8");
    return c;
}

}  // namespace

std::string sjisToUtf8(std::string_view sjis) {
    return toUtf8().convert(sjis);
}
std::string utf8ToSjis(std::string_view utf8) {
    return fromUtf8().convert(utf8);
}

#endif

char32_t sjisCodePoint(uint8_t lead, uint8_t trail) {
    char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::string u = sjisToUtf8(std::string_view(bytes, isSjisLeadByte(lead) ? 2 : 1));
    if (u.empty())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(u.data());
    char32_t cp = 0;
    std::size_t n = 0;
    if (p[0] < 0x80)
        return p[0];
    if ((p[0] & 0xE0) == 0xC0) {
        cp = p[0] & 0x1F;
        n = 2;
    } else if ((p[0] & 0xF0) == 0xE0) {
        cp = p[0] & 0x0F;
        n = 3;
    } else if ((p[0] & 0xF8) == 0xF0) {
        cp = p[0] & 0x07;
        n = 4;
    } else
        return 0;
    if (u.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    // A byte that did not convert comes back as itself, which is no UTF-8 sequence of this length.
    if (u.size() != n)
        return 0;
    return cp;
}
