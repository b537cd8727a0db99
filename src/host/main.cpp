// tarvo-tv-pro: the host program. It owns the application loop and the hidden main window,
// registers the platform facilities, and lets the app library size and show the window.
#include "build_settings.h"
#include "demo_tour.h"
#include "desktop/app/app_fonts.h"
#include "desktop/app/app_updater.h"
#include "desktop/app/image_cache.h"
#include "desktop/app/main_window.h"
#include "desktop/app/player_icon_provider.h"
#include "desktop/app/session_controller.h"
#include "desktop/app/single_instance.h"
#include "desktop/app/startup_trace.h"
#include "desktop/app/tarvo_desktop_app.h"
#include "desktop/app/tinted_image_provider.h"
#include "host_command_line.h"
#include "install_layout.h"
#include "platform/session_bus.h"
#include "startup_probe.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// The facilities the app library reaches through its interfaces, in a fixed order.
void registerPlugins(QQmlApplicationEngine &engine, tarvo::ImageCacheNetworkFactory &imageCache) {
    // 1. Update framework: none on this platform, so the update check does nothing.
    tarvo::AppUpdater::setFramework(nullptr);
    // 2. Device info, 4. application version, 6. preferences and 8. the URL opener come with
    //    the app library's system facilities (PlatformServices::system()).
    // 3. Web view: the web engine is a plugin loaded with the first embedded page (see main()).
    // 5. Screen size and 9. window manager: tarvo::showMainWindow.
    // 7. Image cache behind the QML engine's HTTP client.
    engine.setNetworkAccessManagerFactory(&imageCache);
    // Outside players' icons from the desktop's icon theme (the engine owns the provider).
    engine.addImageProvider(tarvo::PlayerIconProvider::kId, new tarvo::PlayerIconProvider);
    // The app's monochrome icons in a colour (TintedImage).
    engine.addImageProvider(tarvo::TintedImageProvider::kId, new tarvo::TintedImageProvider);
}

// The window shows when showMainWindowNow() says so: once the start-up requests are answered
// and the pages behind the splash are made, within bounds (see there). The splash's first
// frame is then drawn during the bootstrap's closing pause, and the pages are made before it,
// at full speed, rather than between its frames.
void showWhenReady(QQuickWindow &window) {
    const QPointer<tarvo::TarvoDesktopApp> desktopApp = window.findChild<tarvo::TarvoDesktopApp *>();
    struct Progress {
        bool requestsWaitOver = false;
        bool hiddenWaitOver = false;
        bool shown = false;
    };
    const auto progress = std::make_shared<Progress>();
    const auto decide = [&window, desktopApp, progress] {
        if (progress->shown) {
            return;
        }
        tarvo::SessionController *session = desktopApp ? desktopApp->session() : nullptr;
        tarvo::StartupShowState state;
        state.sessionMade = session != nullptr;
        state.booting = session && session->booting();
        state.requestsAnswered = session && session->bootstrapAnswered();
        state.pagesBuilt = desktopApp && desktopApp->pagesBuilt();
        state.requestsWaitOver = progress->requestsWaitOver;
        state.hiddenWaitOver = progress->hiddenWaitOver;
        if (tarvo::showMainWindowNow(state)) {
            progress->shown = true;
            tarvo::showMainWindow(window);
        }
    };
    if (desktopApp) {
        QObject::connect(desktopApp, &tarvo::TarvoDesktopApp::pagesBuiltChanged, &window, decide);
        if (tarvo::SessionController *session = desktopApp->session()) {
            QObject::connect(session, &tarvo::SessionController::bootstrapRequestsAnswered, &window, decide);
            QObject::connect(session, &tarvo::SessionController::changed, &window, decide);
        }
    }
    QTimer::singleShot(tarvo::kStartupRequestsWaitMs, &window, [progress, decide] {
        progress->requestsWaitOver = true;
        decide();
    });
    QTimer::singleShot(tarvo::kStartupLongestHiddenWaitMs, &window, [progress, decide] {
        progress->hiddenWaitOver = true;
        decide();
    });
    decide();
}

} // namespace

int main(int argc, char *argv[]) {
    tarvo::startupMark("main");
    // Before the application object: --help and --version need no display, and a mistyped
    // option must not start the app.
    const tarvo::HostCommandLine commandLine = tarvo::HostCommandLine::parse(
        tarvo::HostCommandLine::arguments(argc, argv), QString::fromUtf8(tarvo::build::kAppVersion));
    if (!commandLine.run) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
        std::fputs(commandLine.error.toLocal8Bit().constData(), stderr);
        return commandLine.exitCode;
    }

    // No session bus: nothing in this process or its children may try to start one.
    tarvo::platform::preventSessionBusAutolaunch();

    QCoreApplication::setOrganizationName(QStringLiteral("Tarvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvo TV Pro"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(tarvo::build::kAppVersion));
    // What the web engine needs before the application object exists: windows drawn with
    // OpenGL, and contexts shared with it. The engine itself (and its libraries) loads only when
    // the first embedded page opens.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // The scene graph packs small pictures into one atlas texture, made whole with the first
    // picture: 2048x1024 by default, 8 MB of the process's own memory on a software renderer.
    // 1024x512 holds the splash icon, the app bar's icons and some fifty team crests; pictures
    // beyond that get textures of their own.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "1024");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }

    QGuiApplication app(argc, argv);
    // Ties the windows to the installed desktop entry (its name and icon on Wayland and in
    // startup notification).
    QGuiApplication::setDesktopFileName(QString::fromUtf8(tarvo::install::kAppId));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    tarvo::startupMark("application object");

    // One app per user and data folder: a later start brings the running window forward and
    // ends. The start-up probe and the scripted tour are runs of their own, never a user's start.
    std::unique_ptr<tarvo::SingleInstance> instance;
    if (!qEnvironmentVariableIsSet("TARVO_STARTUP_PROBE") &&
        qEnvironmentVariable("TARVO_DEMO_TOUR").isEmpty()) {
        instance = std::make_unique<tarvo::SingleInstance>(tarvo::SingleInstance::socketPath(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
            qEnvironmentVariable("XDG_RUNTIME_DIR")));
        switch (instance->start()) {
        case tarvo::SingleInstance::Outcome::Primary:
            break;
        case tarvo::SingleInstance::Outcome::RaisedOther:
            std::fprintf(stderr, "tarvo-tv-pro: already running; its window was brought forward\n");
            return 0;
        case tarvo::SingleInstance::Outcome::Unavailable:
            std::fprintf(stderr,
                         "tarvo-tv-pro: cannot tell whether the app already runs (%s); starting anyway\n",
                         instance->error().toLocal8Bit().constData());
            break;
        }
    }

    // The root and its container come first: the session's start-up requests then travel while
    // the fonts are registered and the engine reads the main window's file. The window takes
    // it over (as its child) once it exists.
    QPointer<tarvo::TarvoDesktopApp> desktopApp = new tarvo::TarvoDesktopApp;
    QQmlEngine::setObjectOwnership(desktopApp, QQmlEngine::CppOwnership);

    // The bundled fonts: Myanmar script for the theme's family, and the icon font.
    tarvo::registerAppFonts();
    tarvo::startupMark("fonts registered");

    QQmlApplicationEngine engine;
    tarvo::ImageCacheNetworkFactory imageCache;
    registerPlugins(engine, imageCache);
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Plugin modules (the embedded page's web engine side): in the installed tree's private
    // folder, or beside the program in the build folder (added last, searched first).
    engine.addImportPath(QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' +
                                         QString::fromUtf8(tarvo::install::kQmlDirFromPrograms)));
    engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/qml"));
    engine.setInitialProperties({{QStringLiteral("tarvoApp"), QVariant::fromValue(desktopApp.data())}});
    engine.load(QUrl(QStringLiteral("qrc:/Tarvo/App/Main.qml")));
    tarvo::startupMark("main window loaded");
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "tarvo-tv-pro: the main window could not be loaded\n");
        delete desktopApp;
        return 1;
    }
    desktopApp->setParent(window);
    if (instance) {
        QObject::connect(instance.get(), &tarvo::SingleInstance::raiseRequested, window,
                         [window] { tarvo::raiseMainWindow(*window); });
    }
    // Start-up figures for bench/ (first frame of the home page, memory, lazy grids).
    std::unique_ptr<tarvo::StartupProbe> probe;
    if (qEnvironmentVariableIsSet("TARVO_STARTUP_PROBE")) {
        const QString mode = qEnvironmentVariable("TARVO_STARTUP_PROBE");
        probe = std::make_unique<tarvo::StartupProbe>(window,
                                                      mode == u"cards"   ? tarvo::StartupProbe::Mode::cards
                                                      : mode == u"watch" ? tarvo::StartupProbe::Mode::watch
                                                                         : tarvo::StartupProbe::Mode::home);
    }
    showWhenReady(*window);

    // A scripted walk through the screens (scripts/demo without a display, end-to-end tests).
    std::unique_ptr<tarvo::DemoTour> tour;
    const QString tourFolder = qEnvironmentVariable("TARVO_DEMO_TOUR");
    if (!tourFolder.isEmpty()) {
        tour = std::make_unique<tarvo::DemoTour>(window, QDir(tourFolder));
        tour->run();
    }
    return app.exec();
}
