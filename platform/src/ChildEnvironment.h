#pragma once
// The environment a child starts with: a base (the host's, or none) with changes applied, built
// without ever touching the host's own environment.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spawnlink::os {

// `base` ("NAME=VALUE" entries) with each change applied in order: "NAME=VALUE" sets or replaces
// NAME, a bare "NAME" removes it. Names compare exactly, or regardless of ASCII case when
// `ignore_case` (Windows). A name is what comes before the first '=' after the entry's first
// character (Windows keeps hidden entries such as "=C:=C:\"); an entry of the base that has no
// '=' is kept as it is.
std::vector<std::string> ApplyEnvironmentChanges(std::vector<std::string> base,
                                                 const std::vector<std::string>& changes,
                                                 bool ignore_case);

// The value of `name` in `environment`, or nothing when it is not set.
std::optional<std::string_view> EnvironmentValue(const std::vector<std::string>& environment,
                                                 std::string_view name, bool ignore_case);

}  // namespace spawnlink::os
