// The side-by-side figures against ada's URL parser, in builds given ada's folder.
#pragma once

#include <string>

namespace velmora::bench {

// Prints, for each corpus in corpora_dir, the time per address of both parsers and their
// ratio. Non-zero when a corpus is missing.
int compare_with_ada(const std::string& corpora_dir);

}  // namespace velmora::bench
