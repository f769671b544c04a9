#include "velka-ti/cli/flows.h"

namespace velka::cli::flow {

void summarize_batch(const Cli&, const SummarizeBatch&, Startup&) { throw not_available("summarize-batch"); }

void summarize_one(const Cli&, const SummarizeOne&, Startup&) { throw not_available("summarize-one"); }

}  // namespace velka::cli::flow
