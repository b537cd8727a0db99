#pragma once

#include <QString>

namespace tarvo {

// The texts every program of the project prints about its command line.

// An argument as echoed to the terminal: cut short, control characters replaced.
inline QString shownArgument(const QString &argument) {
    QString text = argument.left(80);
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            c = u'?';
        }
    }
    return text;
}

// What a program prints on standard error for a command line it refuses.
inline QString commandLineRefusal(const QString &program, const QString &message) {
    return QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, message);
}

} // namespace tarvo
