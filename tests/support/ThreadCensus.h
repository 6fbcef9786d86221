#pragma once
// The threads of this process as the system lists them, to show how many a host's runs cost.
#include <cstddef>
#include <string>

namespace spawnlink::testing {

// How many threads the process has now.
std::size_t ThreadCount();
// How many of them bear `name` (TThread::NameThisThread).
std::size_t ThreadsNamed(const std::string& name);

}  // namespace spawnlink::testing
