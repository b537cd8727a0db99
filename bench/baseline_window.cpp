// The smallest Qt Quick window (one rectangle and a text), for the start-up benchmark's
// baseline: prints its first frame's peak memory as a JSON line and quits.
#include "bench_command_line.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

namespace {

// Finds the first status line starting with `field` (colon included), skips the field and one more
// character, and reads the first number after it. "VmHWM:\t 51234 kB" gives 51234. Returns -1 when
// the file cannot be read or the field is absent.
long long statusKb(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[]) {
    tarvo::bench::BenchCommandLine(
        "baseline_window", "The smallest Qt Quick window, the baseline of app_startup_bench (which\n"
                           "starts it): prints its first frame's peak memory as a JSON line and quits.")
        .parse(argc, argv);
    QGuiApplication app(argc, argv);
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nRectangle { color: '#07101F'; Text { anchors.centerIn: parent; "
                      "text: 'Tarvo TV Pro'; color: 'white' } }",
                      QUrl());
    view.setContent(QUrl(), &component, component.create());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &app,
        [] {
            // frameSwapped fires on every frame, and the static flag limits the report to the
            // first one.
            static bool done = false;
            if (done) {
                return;
            }
            done = true;
            std::printf("{\"event\":\"frame\",\"hwmKb\":%lld}\n", statusKb("VmHWM:"));
            std::fflush(stdout);
            // stdout was flushed above, so the reader has the line during the 200 ms before the
            // quit.
            QTimer::singleShot(200, qApp, &QCoreApplication::quit);
        },
        Qt::QueuedConnection);
    view.setColor(QColor(QStringLiteral("#07101F")));
    view.show();
    return app.exec();
}
