/*
 * Adds a feature to the last --disable-features switch of a Chromium flag string.
 */
#include "player_shell/chromium_flags.h"

#include <QList>

namespace tarvo::shell {

QByteArray withChromiumFeatureDisabled(const QByteArray &flags, const QByteArray &feature) {
    static const QByteArray kSwitch = "--disable-features=";
    // simplified() collapses runs of whitespace, so the result is rejoined with single spaces.
    QList<QByteArray> parts = flags.simplified().split(' ');
    parts.removeAll(QByteArray());
    qsizetype last = -1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].startsWith(kSwitch))
            last = i;
    }
    if (last < 0) {
        parts.append(kSwitch + feature);
        return parts.join(' ');
    }
    const QList<QByteArray> features = parts[last].mid(kSwitch.size()).split(',');
    // For example, "--disable-features=A" with B becomes "--disable-features=A,B", while a bare
    // "--disable-features=" becomes "--disable-features=B" with no leading comma.
    if (!features.contains(feature))
        parts[last] +=
            (features.size() == 1 && features[0].isEmpty() ? QByteArray() : QByteArray(",")) + feature;
    return parts.join(' ');
}

} // namespace tarvo::shell
