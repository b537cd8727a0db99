#pragma once

#include <chrono>

namespace tarvo {

// Every wait of the embedded page (tests shorten them).
struct EmbedPageTimings {
    std::chrono::milliseconds warmup{3000};
    std::chrono::milliseconds reveal{500};
    std::chrono::milliseconds hideControls{4000};
    std::chrono::milliseconds configWait{3000};
    std::chrono::milliseconds recoveryDelay{120};
    std::chrono::milliseconds recoveryWindow{2000};
    std::chrono::milliseconds injectSettle{900};
    // Before the next attempt: base + step × attempt number.
    std::chrono::milliseconds injectBackoffBase{500};
    std::chrono::milliseconds injectBackoffStep{250};
    int injectAttempts = 6;
    // How long one script run in the page may take before it counts as failed. Our scripts
    // are a few lines and a live renderer answers them in milliseconds even on a busy page;
    // one that has not answered in 2 s is hung or gone (a crashed renderer never answers).
    // Back waits for the stop script, so this is also the longest a hung page can hold the
    // user on the screen after pressing it.
    std::chrono::milliseconds scriptTimeout{2000};
};

} // namespace tarvo
