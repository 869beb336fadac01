// The client program: options, chain resolution, random hops, packets into the pool.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace outside::mix {

// Runs "mix [-c N] [-l CHAIN] FILE"; messages go to out. Returns the exit code.
int RunClient(const std::vector<std::string>& args, std::ostream& out);

// The Mix directory: $MIXPATH when set, else the directory of this executable.
std::string MixDirectory();

} // namespace outside::mix
