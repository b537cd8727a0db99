#pragma once

// The command line of a benchmark program, read before any application object exists (so
// --help needs no display): --help/-h prints the usage and exits 0; an unknown option, a
// stray argument, a missing or malformed value prints what is wrong and exits 2.

#include "shared/util/command_line_text.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace tarvo::bench {

class BenchCommandLine {
public:
    // `program` names the program in messages; `description` is the usage text's body.
    BenchCommandLine(const char *program, const char *description)
        : m_program(program)
        , m_description(description) {}

    // A number option "--name N" with its lowest allowed value.
    BenchCommandLine &number(const char *name, const char *help, int minimum) {
        m_options.append(
            {QString::fromLatin1(name), QStringLiteral("N"), QString::fromLatin1(help), minimum});
        return *this;
    }
    // A text option "--name VALUE" (a folder, for example).
    BenchCommandLine &text(const char *name, const char *valueName, const char *help) {
        m_options.append(
            {QString::fromLatin1(name), QString::fromLatin1(valueName), QString::fromLatin1(help), 0});
        return *this;
    }

    // Reads the arguments; exits for --help and for a wrong command line.
    void parse(int argc, char **argv) {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
            std::fputs(usage().toLocal8Bit().constData(), stdout);
            std::exit(0);
        }
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const Option *option = find(arguments[i]);
            if (!option)
                fail(
                    arguments[i].startsWith(u'-')
                        ? QStringLiteral("unknown option '%1'").arg(tarvo::shownArgument(arguments[i]))
                        : QStringLiteral("unexpected argument '%1'").arg(tarvo::shownArgument(arguments[i])));
            if (i + 1 >= arguments.size())
                fail(QStringLiteral("--%1 needs a value").arg(option->name));
            const QString value = arguments[++i];
            if (option->valueName == u"N") {
                bool ok = false;
                const int number = value.toInt(&ok);
                if (!ok || number < option->minimum)
                    fail(QStringLiteral("--%1 needs a whole number of at least %2, not '%3'")
                             .arg(option->name)
                             .arg(option->minimum)
                             .arg(tarvo::shownArgument(value)));
            }
            m_values.insert(option->name, value);
        }
    }

    bool isSet(const char *name) const { return m_values.contains(QString::fromLatin1(name)); }
    QString value(const char *name, const QString &fallback = {}) const {
        return m_values.value(QString::fromLatin1(name), fallback);
    }
    int number(const char *name, int fallback) const { return isSet(name) ? value(name).toInt() : fallback; }

private:
    struct Option {
        QString name;
        QString valueName;
        QString help;
        int minimum;
    };

    const Option *find(const QString &argument) const {
        for (const Option &option : m_options) {
            if (argument == QStringLiteral("--") + option.name)
                return &option;
        }
        return nullptr;
    }

    QString usage() const {
        QString text = QStringLiteral("Usage: %1").arg(QString::fromLatin1(m_program));
        for (const Option &option : m_options)
            text += QStringLiteral(" [--%1 %2]").arg(option.name, option.valueName);
        text +=
            QStringLiteral("\n\n") + QString::fromLatin1(m_description) + QStringLiteral("\n\nOptions:\n");
        for (const Option &option : m_options) {
            const QString left = QStringLiteral("--%1 %2").arg(option.name, option.valueName);
            text += QStringLiteral("  %1  %2\n").arg(left, -22).arg(option.help);
        }
        text += QStringLiteral("  %1  %2\n")
                    .arg(QStringLiteral("-h, --help"), -22)
                    .arg(QStringLiteral("show this text and exit"));
        return text;
    }

    [[noreturn]] void fail(const QString &message) const {
        std::fputs(
            tarvo::commandLineRefusal(QString::fromLocal8Bit(m_program), message).toLocal8Bit().constData(),
            stderr);
        std::exit(2);
    }

    const char *m_program;
    const char *m_description;
    QList<Option> m_options;
    QHash<QString, QString> m_values;
};

} // namespace tarvo::bench
