#pragma once
// The part of AnsiPos that every code page shares: find the byte match, then accept it only when
// it begins a character, walking character boundaries with the platform's `char_length`.
#include <cstddef>
#include <string_view>

namespace spawnlink::detail {

// 1-based position of the first match of `substr` in `s` at or after `from` (a character
// boundary) that begins a character, or 0. With `resumable` every match is accepted.
// `char_length(at)` is the length of the character that begins at `at`, at least 1; or 0 when
// that character is cut off by the end of `s` and may go on in bytes that have not come yet.
// Then no later match can be judged: `*undecided` is set (when given) and 0 returned.
template <class CharLength>
std::size_t AnsiMatch(std::string_view substr, std::string_view s, std::size_t from, bool resumable,
                      CharLength char_length, bool* undecided = nullptr) {
  if (undecided != nullptr) *undecided = false;
  if (substr.empty()) return 0;
  std::size_t hit = s.find(substr, from);
  if (hit == std::string_view::npos) return 0;
  if (resumable) return hit + 1;
  std::size_t boundary = from;  // always the start of a character
  for (;;) {
    while (boundary < hit) {
      const std::size_t length = char_length(boundary);
      if (length == 0) {
        if (undecided != nullptr) *undecided = true;
        return 0;
      }
      boundary += length;
    }
    if (boundary == hit) return hit + 1;
    // The candidate began inside a character; look again from the byte after it.
    hit = s.find(substr, hit + 1);
    if (hit == std::string_view::npos) return 0;
  }
}

// The start of the character that holds byte `at`, walking character boundaries from `from` (a
// boundary, at most `at`) with `char_length` as above; npos when a character cut off by the end
// (length 0) comes first, as where it ends is not known yet.
template <class CharLength>
std::size_t CharStart(std::size_t from, std::size_t at, CharLength char_length) {
  std::size_t boundary = from;
  for (;;) {
    const std::size_t length = char_length(boundary);
    if (length == 0) return std::string_view::npos;
    if (boundary + length > at) return boundary;
    boundary += length;
  }
}

}  // namespace spawnlink::detail
