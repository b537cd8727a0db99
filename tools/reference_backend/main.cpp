// tarvo-reference-backend: the development and demo backend of Tarvo TV Pro.
#include "reference_backend/backend_options.h"
#include "reference_backend/reference_backend.h"
#include "reference_backend/signal_watcher.h"

#include <QGuiApplication>

#include <cstdio>

using namespace tarvo::backend;

namespace {

// Writes the text in the local encoding with a newline and flushes at once, so a reader on a pipe
// sees each line as soon as it is printed.
void printLine(FILE *stream, const QString &text) {
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[]) {
    // The server draws its pictures offscreen; it never opens a window, display or not.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable set above has to be in place before this constructor runs, because the
    // constructor picks the platform plugin.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvo-reference-backend"));

    QString error;
    QString help;
    // mid(1) drops the program name, so the parser sees only the options.
    const std::optional<BackendOptions> options =
        BackendOptions::parse(app.arguments().mid(1), &error, &help);
    // parse gives no options both for --help and for an error; a non-empty help text tells them
    // apart, giving exit code 0 for help and 2 for a bad argument.
    if (!options) {
        if (!help.isEmpty()) {
            printLine(stdout, help);
            return 0;
        }
        printLine(stderr, QStringLiteral("tarvo-reference-backend: %1 (see --help)").arg(error));
        return 2;
    }

    SignalWatcher watcher;
    // The handler only asks the event loop to quit, and backend.stop() runs after exec returns.
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, [](int signalNumber) {
        printLine(stderr, QStringLiteral("tarvo-reference-backend: stopping (signal %1)").arg(signalNumber));
        QCoreApplication::quit();
    });

    ReferenceBackend backend(*options);
    // A backend that cannot start ends the process with exit code 1 before anything is listening.
    if (!backend.start(&error)) {
        printLine(stderr, QStringLiteral("tarvo-reference-backend: %1").arg(error));
        return 1;
    }
    // Picks the message from the library's current state; it runs on each stateChanged and once
    // straight away.
    const auto reportMedia = [&backend] {
        const MediaLibrary *media = backend.media();
        if (media->state() == MediaLibrary::State::Ready) {
            printLine(stderr,
                      QStringLiteral("tarvo-reference-backend: sample media ready in %1").arg(media->root()));
        } else if (media->state() == MediaLibrary::State::Failed) {
            printLine(stderr,
                      QStringLiteral("tarvo-reference-backend: sample media failed: %1").arg(media->error()));
        } else {
            printLine(stderr,
                      QStringLiteral("tarvo-reference-backend: making the sample media (first start)"));
        }
    };
    QObject::connect(backend.media(), &MediaLibrary::stateChanged, &app, reportMedia);
    reportMedia(); // a cached library is ready before anyone could listen
    printLine(stderr, QStringLiteral("tarvo-reference-backend: data %1, database %2, cache %3, message %4")
                          .arg(options->dataDir, options->dbFile, options->cacheDir, options->appMessage));
    // Printed only when this start added sample accounts.
    if (!backend.seededAccounts().isEmpty()) {
        printLine(stderr, QStringLiteral("tarvo-reference-backend: added the sample accounts %1")
                              .arg(backend.seededAccounts().join(QStringLiteral(", "))));
    }
    // Tests and scripts read the bound port from this line (useful with --port 0).
    printLine(stdout, QStringLiteral("tarvo-reference-backend listening on %1").arg(backend.baseUrl()));

    const int code = QCoreApplication::exec();
    // Runs once exec returns, whether the quit came from a signal or from elsewhere.
    backend.stop();
    return code;
}
