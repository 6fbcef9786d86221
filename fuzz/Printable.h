#pragma once
// How the fuzz targets show bytes in a report: printable ASCII as it is, everything else (and the
// backslash) as \xHH.
#include <cstdio>
#include <string>
#include <string_view>

namespace spawnlink::fuzz {

inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace spawnlink::fuzz
