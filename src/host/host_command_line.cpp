/*
 * Turns the program's arguments into an outcome before the app starts. Any argument other than a
 * help or version flag is refused with exit code 2 and a message for standard error. Exactly one
 * flag yields text for standard output and no run.
 */
#include "host_command_line.h"

#include "shared/util/command_line_text.h"

namespace tarvo {

namespace {

constexpr char kUsage[] = "Usage: tarvo-tv-pro [--help | --version]\n"
                          "\n"
                          "Tarvo TV Pro: live matches, highlights and TV channels of the Tarvo service.\n"
                          "Started without arguments, it opens its window.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Show this text and exit.\n"
                          "  -v, --version  Show the version and exit.\n";

// Builds a refusal: no run, exit code 2, and the message wrapped by commandLineRefusal with the
// program name.
HostCommandLine refused(const QString &message) {
    HostCommandLine outcome;
    outcome.run = false;
    outcome.exitCode = 2;
    outcome.error = commandLineRefusal(QStringLiteral("tarvo-tv-pro"), message);
    return outcome;
}

} // namespace

HostCommandLine HostCommandLine::parse(const QStringList &arguments, const QString &version) {
    const auto isHelp = [](const QString &a) { return a == u"--help" || a == u"-h"; };
    const auto isVersion = [](const QString &a) { return a == u"--version" || a == u"-v"; };
    // Every argument is checked before counting, so "--help -x" reports "-x" rather than asking
    // for a single flag.
    for (const QString &argument : arguments) {
        if (isHelp(argument) || isVersion(argument)) {
            continue;
        }
        // A leading dash gives "unknown option"; anything else gives "takes no arguments".
        return refused(argument.startsWith(u'-')
                           ? QStringLiteral("unknown option '%1'").arg(shownArgument(argument))
                           : QStringLiteral("takes no arguments, got '%1'").arg(shownArgument(argument)));
    }
    if (arguments.isEmpty()) {
        return {};
    }
    // Reached only when every argument is a valid flag, so "-h -v" and "--help --help" are both
    // refused.
    if (arguments.size() > 1) {
        return refused(QStringLiteral("give one of --help and --version"));
    }
    HostCommandLine outcome;
    outcome.run = false;
    outcome.output = isHelp(arguments.first()) ? QString::fromLatin1(kUsage)
                                               : QStringLiteral("Tarvo TV Pro %1\n").arg(version);
    return outcome;
}

QStringList HostCommandLine::arguments(int argc, char *argv[]) {
    QStringList out;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        out.append(QString::fromLocal8Bit(argv[i]));
    }
    return out;
}

} // namespace tarvo
