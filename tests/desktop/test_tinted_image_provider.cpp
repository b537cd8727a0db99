// The app's monochrome icons drawn in a colour when read: the picture's coverage stays, its
// colour becomes the tint; anything but a plain file name of the app's images gives nothing.

#include "desktop/app/tinted_image_provider.h"

#include <QtTest>

using namespace tarvo;

// Each id is a tint in hex, either six digits or eight with alpha first, then a slash and a plain
// image file name.
class TintedImageProviderTest : public QObject {
    Q_OBJECT

private slots:
    void tints_data() {
        QTest::addColumn<QString>("id");
        // An invalid colour in a row means the provider must return a null image.
        QTest::addColumn<QColor>("tint"); // invalid: no picture
        QTest::newRow("opaque colour") << "ff3b30/icon_match.png" << QColor(0xff, 0x3b, 0x30);
        QTest::newRow("colour with alpha") << "80000000/icon_channels.png" << QColor(0, 0, 0, 0x80);
        QTest::newRow("upper-case digits") << "DCE4F0/icon_highlight.png" << QColor(0xdc, 0xe4, 0xf0);
        QTest::newRow("path out of the folder") << "ffffff/../qmldir" << QColor();
        QTest::newRow("sub-folder") << "ffffff/images/icon_match.png" << QColor();
        QTest::newRow("no such picture") << "ffffff/icon_none.png" << QColor();
        QTest::newRow("not a colour") << "white/icon_match.png" << QColor();
        QTest::newRow("short colour") << "fff/icon_match.png" << QColor();
        QTest::newRow("no file") << "ffffff/" << QColor();
        QTest::newRow("empty") << "" << QColor();
    }

    void tints() {
        QFETCH(QString, id);
        QFETCH(QColor, tint);
        TintedImageProvider provider;
        QSize size;
        // Both the returned image and the reported size must equal the requested 36×36.
        const QImage image = provider.requestImage(id, &size, QSize(36, 36));
        if (!tint.isValid()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), QSize(36, 36));
        QCOMPARE(size, QSize(36, 36));
        int covered = 0;
        int clear = 0;
        // Every pixel's alpha may not exceed the tint's alpha. Pixels at the tint's full alpha
        // must match its colour within 2 per channel, which allows for rounding.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 0) {
                    ++clear;
                    continue;
                }
                ++covered;
                QVERIFY(pixel.alpha() <= tint.alpha());
                // Fully covered pixels are the tint itself (within rounding).
                if (pixel.alpha() == tint.alpha()) {
                    QVERIFY2(qAbs(pixel.red() - tint.red()) <= 2 && qAbs(pixel.green() - tint.green()) <= 2 &&
                                 qAbs(pixel.blue() - tint.blue()) <= 2,
                             qPrintable(pixel.name(QColor::HexArgb)));
                }
            }
        }
        // Requiring both covered and clear pixels shows the icon's shape survived, rather than a
        // filled or empty square.
        QVERIFY(covered > 0);
        QVERIFY(clear > 0);
    }
};

QTEST_GUILESS_MAIN(TintedImageProviderTest)
#include "test_tinted_image_provider.moc"
