#pragma once

#include <QByteArray>

namespace tarvo::shell {

// `flags` (Chromium switches, as in QTWEBENGINE_CHROMIUM_FLAGS) with `feature` added to its
// --disable-features list. Chromium keeps only the last --disable-features switch, so the
// feature joins an existing one instead of adding a second.
QByteArray withChromiumFeatureDisabled(const QByteArray &flags, const QByteArray &feature);

} // namespace tarvo::shell
