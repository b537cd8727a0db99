#pragma once

namespace tarvo {

// Start-up marks for finding where the time to the first frame goes: with
// TARVO_STARTUP_TRACE set, each mark prints "startup <ms since the process started> <what>"
// on standard error. Costs one flag test otherwise.
void startupMark(const char *what);

} // namespace tarvo
