/*
 * Tests three text rules. TarvoEndpoints trims trailing slashes from its base URLs before
 * appending paths. parseIsoDateTime accepts the ISO 8601 forms listed and refuses malformed or
 * out-of-range text. json::parse refuses input nested too deeply. Each of these refusals shows up
 * as an empty optional, not an exception.
 */
#include "shared/constants/tarvo_endpoints.h"
#include "shared/util/iso_date_time.h"
#include "shared/util/json.h"

#include <QtTest>

using namespace tarvo;

class TextRulesTest : public QObject {
    Q_OBJECT

private slots:
    void endpointsTrim_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("bare") << "https://auth.example";
        QTest::newRow("one slash") << "https://auth.example/";
        QTest::newRow("many slashes") << "https://auth.example///";
    }

    // One base serves both hosts here. Any number of trailing slashes collapses to one joining
    // slash, and the live worker URL equals the worker URL.
    void endpointsTrim()
    {
        QFETCH(QString, base);
        const TarvoEndpoints endpoints(base, base);
        QCOMPARE(endpoints.authUserUrl(), QStringLiteral("https://auth.example/api/user"));
        QCOMPARE(endpoints.workerApiUrl(), QStringLiteral("https://auth.example/v1"));
        QCOMPARE(endpoints.liveWorkerApiUrl(), endpoints.workerApiUrl());
    }

    // Every row writes the same instant, 10:00 UTC, in a different form. Offsets are subtracted,
    // so 16:30+06:30 and 05:00-0500 both give 10:00. Fractions keep milliseconds and cut off
    // further digits (.123456 gives 123 ms), and a comma works as the decimal mark (,5 gives 500
    // ms).
    void isoInstants_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("utc");
        const QDateTime base(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        QTest::newRow("Z") << "2024-05-01T10:00:00Z" << base;
        QTest::newRow("lower z, fraction") << "2024-05-01T10:00:00.250z" << base.addMSecs(250);
        QTest::newRow("long fraction") << "2024-05-01T10:00:00.123456Z" << base.addMSecs(123);
        QTest::newRow("comma fraction") << "2024-05-01T10:00:00,5Z" << base.addMSecs(500);
        QTest::newRow("offset colon") << "2024-05-01T16:30:00+06:30" << base;
        QTest::newRow("offset compact") << "2024-05-01T05:00:00-0500" << base;
        QTest::newRow("offset hours") << "2024-05-01 12:00+02" << base;
        QTest::newRow("blank before zone") << "2024-05-01 10:00:00 Z" << base;
        QTest::newRow("compact") << "20240501T100000Z" << base;
    }

    // A zoned input comes back in local time, so rows are compared after toUTC rather than field
    // by field.
    void isoInstants()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, utc);
        const std::optional<QDateTime> parsed = parseIsoDateTime(text);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
        QCOMPARE(parsed->toUTC(), utc);
    }

    // Without a zone the text is read as local wall-clock time, and a date alone means midnight.
    void isoLocal()
    {
        const std::optional<QDateTime> parsed = parseIsoDateTime(u"2024-12-31T23:59:58");
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
        QCOMPARE(parsed->date(), QDate(2024, 12, 31));
        QCOMPARE(parsed->time(), QTime(23, 59, 58));
        QCOMPARE(parseIsoDateTime(u"2024-12-31")->time(), QTime(0, 0));
    }

    // Out-of-range values are refused rather than rolled over, including 31 April, 29 February in
    // a non-leap year and an offset of 24 hours. A text of 100000 digits is refused as a whole.
    void isoRejects_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z";
        QTest::newRow("31 April") << "2024-04-31T00:00:00Z";
        QTest::newRow("29 Feb 2023") << "2023-02-29";
        QTest::newRow("hour 25") << "2024-05-01T25:00:00Z";
        QTest::newRow("minute 60") << "2024-05-01T10:60:00Z";
        QTest::newRow("offset 24h") << "2024-05-01T10:00:00+24:00";
        QTest::newRow("trailing text") << "2024-05-01T10:00:00Z and more";
        QTest::newRow("slashes") << "2024/05/01 10:00";
        QTest::newRow("T without time") << "2024-05-01T";
        QTest::newRow("fraction without seconds") << "2024-05-01T10:00.5";
        QTest::newRow("very long") << QString(100000, u'1');
    }

    void isoRejects()
    {
        QFETCH(QString, text);
        QVERIFY(!parseIsoDateTime(text).has_value());
    }

    // 150 levels parse and 100000 do not, so the nesting limit lies between them. An unterminated
    // object and two bytes that are not UTF-8 text are refused as well.
    void jsonParseRefusesDeepNesting()
    {
        QVERIFY(json::parse(QByteArray(150, '[') + QByteArray(150, ']')).has_value());
        QVERIFY(!json::parse(QByteArray(100000, '[') + QByteArray(100000, ']')).has_value());
        // Brackets inside strings do not count.
        QVERIFY(json::parse("\"" + QByteArray(5000, '[') + "\"").has_value());
        QVERIFY(!json::parse("{\"a\": ").has_value());
        QVERIFY(!json::parse("\xff\xfe").has_value());
    }
};

QTEST_GUILESS_MAIN(TextRulesTest)
#include "test_text_rules.moc"
