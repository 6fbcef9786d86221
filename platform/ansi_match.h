#pragma once
// The part of AnsiPos that every code page shares: find the byte match, then accept it only when
// it begins a character, walking character boundaries with the platform's `char_length`.
#include <cstddef>
#include <string_view>

namespace spawnlink::detail {

// 1-based position of the first match of `substr` in `s` at or after `from` (a character
// boundary) that begins a character, or 0. With `resumable` every match is accepted.
// `char_length(at)` is the length of the character that begins at `at`, at least 1.
template <class CharLength>
std::size_t AnsiMatch(std::string_view substr, std::string_view s, std::size_t from, bool resumable,
                      CharLength char_length) {
  if (substr.empty()) return 0;
  std::size_t hit = s.find(substr, from);
  if (hit == std::string_view::npos) return 0;
  if (resumable) return hit + 1;
  std::size_t boundary = from;  // always the start of a character
  for (;;) {
    while (boundary < hit) boundary += char_length(boundary);
    if (boundary == hit) return hit + 1;
    // The candidate began inside a character; look again from the byte after it.
    hit = s.find(substr, hit + 1);
    if (hit == std::string_view::npos) return 0;
  }
}

}  // namespace spawnlink::detail
