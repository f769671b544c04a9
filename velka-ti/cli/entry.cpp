#include "velka-ti/cli/entry.h"

namespace velka::cli {

int program_entry(int, char**) { return 101; }

}  // namespace velka::cli
