/*
 * Builds a child's environment as a list of "NAME=VALUE" strings, and reads a value from such a
 * list. Both functions find an entry's name with NameOf and compare names with SameName, exactly
 * or with ASCII letters folded to lower case. ApplyEnvironmentChanges works on its own copy of the
 * base and returns it, so the caller's list is never changed.
 */
#include "ChildEnvironment.h"

#include <algorithm>

namespace spawnlink::os {
namespace {

std::string_view NameOf(std::string_view entry) {
  // The search starts at index 1 so that a leading '=' stays part of the name: "=C:=C:\" gives
  // "=C:". An entry with no '=' is all name.
  const std::size_t equals = entry.empty() ? std::string_view::npos : entry.find('=', 1);
  return entry.substr(0, equals);
}

bool SameName(std::string_view a, std::string_view b, bool ignore_case) {
  if (!ignore_case) return a == b;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::vector<std::string> ApplyEnvironmentChanges(std::vector<std::string> base,
                                                 const std::vector<std::string>& changes,
                                                 bool ignore_case) {
  for (const std::string& change : changes) {
    const std::string_view name = NameOf(change);
    if (name.empty()) continue;
    // The change has text past its name only when it holds an '=': "PATH=x" (name 4 < size 6)
    // sets, while a bare "PATH" removes.
    const bool sets = name.size() < change.size();
    auto same = [&](const std::string& entry) {
      return SameName(NameOf(entry), name, ignore_case);
    };
    auto found = std::find_if(base.begin(), base.end(), same);
    if (sets && found != base.end()) {
      *found = change;
      // The replaced entry is stepped over, so the erase below keeps it and drops only later
      // entries with the same name.
      ++found;
    } else if (sets) {
      base.push_back(change);
      // No entry had this name, so there is nothing left to erase.
      continue;
    }
    // Whatever copies of the name are left go: one set, or none when it is removed.
    base.erase(std::remove_if(found, base.end(), same), base.end());
  }
  return base;
}

std::optional<std::string_view> EnvironmentValue(const std::vector<std::string>& environment,
                                                 std::string_view name, bool ignore_case) {
  for (const std::string& entry : environment) {
    const std::string_view entry_name = NameOf(entry);
    // An entry with no '=' has no value and is skipped, even when its name matches.
    if (entry_name.size() == entry.size() || !SameName(entry_name, name, ignore_case)) continue;
    // Skips the name and its '=': "HOME=/h" gives "/h". The view points into the list's string, so
    // it is valid only while that entry is unchanged.
    return std::string_view(entry).substr(entry_name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace spawnlink::os
