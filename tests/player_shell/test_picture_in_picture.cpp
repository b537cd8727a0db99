// The player window's picture in picture: where the small window goes, what it keeps, what
// it remembers, and that leaving it gives the window back as it was.
#include "player_shell/page_bridge.h"
#include "player_shell/pip_layout.h"
#include "player_shell/player_window.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvo::shell;

// Registers PipCorner with the meta-type system so that QTest data columns and QFETCH can carry
// it.
Q_DECLARE_METATYPE(tarvo::shell::PipCorner)

namespace {

// The available area for the pure layout checks: a 1920x1080 screen with no panels.
const QRect kScreen(0, 0, 1920, 1080);

} // namespace

class PictureInPictureTest : public QObject {
    Q_OBJECT

private slots:
    // The rows show the rule pipRect must keep. There is a 24-pixel margin from the chosen corner
    // of the available area, the height is width*9/16, and the width is held between 320 and half
    // the available width. For example, bottom right at width 480 gives height 270, x 1920-24-480
    // = 1416 and y 1080-24-270 = 786. The 320 minimum wins even where half the screen (200) is
    // smaller, and 501 gives 281.8, rounded to 282.
    void placesTheWindowInItsCorner_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<PipCorner>("corner");
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("default, bottom right")
            << kScreen << PipCorner::bottomRight << 480 << QRect(1920 - 24 - 480, 1080 - 24 - 270, 480, 270);
        QTest::newRow("top left") << kScreen << PipCorner::topLeft << 480 << QRect(24, 24, 480, 270);
        QTest::newRow("top right, a panel on the left")
            << QRect(64, 0, 1856, 1080) << PipCorner::topRight << 640 << QRect(1920 - 24 - 640, 24, 640, 360);
        QTest::newRow("bottom left, a panel at the top")
            << QRect(0, 32, 1920, 1048) << PipCorner::bottomLeft << 320 << QRect(24, 1080 - 24 - 180, 320, 180);
        QTest::newRow("too small grows to 320x180")
            << kScreen << PipCorner::topLeft << 100 << QRect(24, 24, 320, 180);
        QTest::newRow("too large shrinks to half the screen")
            << kScreen << PipCorner::topLeft << 1500 << QRect(24, 24, 960, 540);
        QTest::newRow("odd width keeps 16:9, rounded")
            << kScreen << PipCorner::topLeft << 501 << QRect(24, 24, 501, 282);
        QTest::newRow("a screen smaller than the minimum still gets 320x180")
            << QRect(0, 0, 400, 300) << PipCorner::topLeft << 480 << QRect(24, 24, 320, 180);
    }
    // pipRect takes a placement (corner, width) and the available rectangle and returns the
    // window's frame.
    void placesTheWindowInItsCorner() {
        QFETCH(QRect, available);
        QFETCH(PipCorner, corner);
        QFETCH(int, width);
        QFETCH(QRect, expected);
        QCOMPARE(pipRect({corner, width}, available), expected);
    }

    // placementOf works back from a window to a placement. The rows fit a choice by the window's
    // centre, with the width capped at half the screen. For example (800,600,400,225) has its
    // centre at (1000,712), right of 960 and below 540, so bottom right, although its top-left
    // point lies left of the middle. The 1200-wide window keeps only 960.
    void remembersWhereTheViewerLeftIt_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<PipCorner>("corner");
        QTest::addColumn<int>("width");
        QTest::newRow("dragged near the top left") << QRect(100, 80, 400, 225) << PipCorner::topLeft << 400;
        QTest::newRow("dragged to the top right") << QRect(1400, 10, 480, 270) << PipCorner::topRight << 480;
        QTest::newRow("left in the bottom left") << QRect(0, 700, 640, 360) << PipCorner::bottomLeft << 640;
        QTest::newRow("just right of the middle, low") << QRect(800, 600, 400, 225) << PipCorner::bottomRight
                                                       << 400;
        QTest::newRow("stretched past half the screen") << QRect(0, 0, 1200, 675) << PipCorner::topLeft << 960;
    }
    void remembersWhereTheViewerLeftIt() {
        QFETCH(QRect, window);
        QFETCH(PipCorner, corner);
        QFETCH(int, width);
        QCOMPARE(placementOf(window, kScreen), (PipPlacement{corner, width}));
    }

    // The path names a folder that does not exist yet and contains a space, so writing must create
    // it. A missing file reads as no placement, and the saved file may carry no group or other
    // read or write bits.
    void keepsThePlacementInAPrivateFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state/Tarvo TV Pro/picture-in-picture.json"));
        QVERIFY(!readPipPlacement(path));
        QVERIFY(writePipPlacement(path, {PipCorner::topLeft, 512}));
        QCOMPARE(readPipPlacement(path), (PipPlacement{PipCorner::topLeft, 512}));
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                             QFile::WriteOther),
                 QFile::Permissions());

        // Whatever else the file holds is no placement.
        const QList<QByteArray> broken = {"", "not json", "[]", R"({"corner":"middle","width":480})",
                                          R"({"corner":"top-left","width":10})",
                                          R"({"corner":"top-left","width":"wide"})",
                                          R"({"corner":"top-left","width":1e300})",
                                          "{\"corner\":\"top-left\",\"width\":480," + QByteArray(8000, ' ') + "}"};
        // Each broken text is written over the same file in turn. The cases are an unknown corner,
        // a width under the minimum, a width that is text or absurdly large, and a valid object
        // padded with 8000 spaces, so oversized files are refused even when they hold valid JSON.
        // The failure message shows the first 60 bytes.
        for (const QByteArray &text : broken) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
            file.close();
            QVERIFY2(!readPipPlacement(path), text.left(60).constData());
        }
    }

    // The window is given the placement file as its last constructor argument, and the saved top
    // left, 400 wide, is what entering must use.
    void entersAndLeavesGivingTheWindowBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pip.json"));
        QVERIFY(writePipPlacement(path, {PipCorner::topLeft, 400}));
        // Nothing listens there: the page shows its error, which is all this needs.
        PlayerWindow window(QUrl(QStringLiteral("http://127.0.0.1:9/")), false, {}, std::nullopt, path);
        window.setGeometry(100, 100, 900, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        // Without platform support the rest of this test would mean nothing, so it stops here if
        // the feature is unavailable.
        QVERIFY(PlayerWindow::pictureInPictureAvailable());

        window.setPictureInPicture(true);
        QVERIFY(window.isPictureInPicture());
        QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window.minimumSize(), kPipMinimumSize);
        const QRect screen = window.screen()->availableGeometry();
        // The expected frame is computed against the window's own screen, not kScreen, since the
        // test display may have another size.
        QCOMPARE(window.geometry(), pipRect({PipCorner::topLeft, 400}, screen));
        QVERIFY(window.isVisible());

        // Dragged at its edge, it keeps 16:9; moved to another corner, it stays there.
        window.resize(360, 100);
        // A 360x100 request comes back as 360x203, the height following the width at 16:9
        // (360*9/16 = 202.5, rounded up). QTRY waits because the window system applies the change
        // asynchronously.
        QTRY_COMPARE(window.size(), QSize(360, 203));
        // Moving the window 30 pixels in from the bottom right edges puts its centre in that
        // quarter, so leaving should save bottom right at width 360.
        window.move(screen.right() - 360 - 30, screen.bottom() - 203 - 30);
        QTRY_COMPARE(window.pos(), QPoint(screen.right() - 360 - 30, screen.bottom() - 203 - 30));

        window.setPictureInPicture(false);
        QVERIFY(!window.isPictureInPicture());
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!window.windowFlags().testFlag(Qt::FramelessWindowHint));
        // Leaving must restore the exact frame from before entering, as well as the flags and the
        // visibility.
        QCOMPARE(window.geometry(), before);
        QVERIFY(window.isVisible());
        // The placement is written when leaving, from where the viewer left the small window.
        QCOMPARE(readPipPlacement(path), (PipPlacement{PipCorner::bottomRight, 360}));

        // The next time it goes back there.
        window.setPictureInPicture(true);
        // Entering again uses the saved corner with the standard 24-pixel margin, not the 30
        // pixels it was dragged to.
        QCOMPARE(window.geometry(), pipRect({PipCorner::bottomRight, 360}, screen));
        window.setPictureInPicture(false);
        QCOMPARE(window.geometry(), before);
    }

    // Requests arrive through the page bridge: "pip" toggles the mode, and any other string,
    // including a 100000-character one, must change nothing and must not hide the window.
    void thePageAsksForIt() {
        QTemporaryDir dir;
        PlayerWindow window(QUrl(QStringLiteral("http://127.0.0.1:9/")), false, {}, std::nullopt,
                            dir.filePath(QStringLiteral("pip.json")));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PageBridge *bridge = window.bridge();
        QVERIFY(bridge->pictureInPictureAvailable());
        QSignalSpy changes(bridge, &PageBridge::pictureInPictureChanged);

        // What the page's button and key send, and what a page may send besides.
        bridge->ask(QStringLiteral("pip"));
        QVERIFY(window.isPictureInPicture());
        QVERIFY(bridge->pictureInPicture());
        bridge->ask(QStringLiteral("move")); // a window manager's move; nothing to see offscreen
        bridge->ask(QStringLiteral("close"));
        bridge->ask(QString(100000, u'p'));
        QVERIFY(window.isVisible());
        QVERIFY(window.isPictureInPicture());
        bridge->ask(QStringLiteral("pip"));
        QVERIFY(!window.isPictureInPicture());
        QVERIFY(!bridge->pictureInPicture());
        // Exactly two change signals, true then false, show that the ignored requests emitted
        // nothing.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }

    // Entering from a maximized window must first drop the maximized state, and leaving must bring
    // it back. The return is polled because the window system maximizes asynchronously.
    void fullScreenGivesWayToIt() {
        QTemporaryDir dir;
        PlayerWindow window(QUrl(QStringLiteral("http://127.0.0.1:9/")), false, {}, std::nullopt,
                            dir.filePath(QStringLiteral("pip.json")));
        window.setGeometry(50, 60, 800, 450);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        window.setPictureInPicture(true);
        QVERIFY(!window.isMaximized());
        QCOMPARE(window.geometry(), pipRect(PipPlacement{}, window.screen()->availableGeometry()));
        window.setPictureInPicture(false);
        QTRY_VERIFY(window.isMaximized());
    }
};

// A QApplication is needed here, not a guiless main, because these tests show real widgets.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    PictureInPictureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_picture_in_picture.moc"
