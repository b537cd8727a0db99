// The list model that moves to a new list one row at a time: the steps it plans, and a view
// that follows only its row signals ending with exactly the new rows.
#include "desktop/app/keyed_row_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QtTest>

using namespace tarvo;

// Registers the edit list with Qt's meta-type system, so that QTest::addColumn and QFETCH can
// carry it as a data column in plans_data.
Q_DECLARE_METATYPE(QList<KeyedRowModel::Edit>)

namespace {

using Edit = KeyedRowModel::Edit;

// Splits a string into one-letter keys, so "aab" gives {"a", "a", "b"}. An empty string gives an
// empty list, which the data rows use for an empty model.
QStringList keys(const QString &letters) {
    QStringList out;
    for (const QChar letter : letters) {
        out << QString(letter);
    }
    return out;
}

// Builds one row map per key, holding the key, its index as position, and a label made of the key
// plus the version. For example, keys {"a", "b"} at version 2 give labels "a2" and "b2". A new
// version changes only the labels of kept keys, which exercises value changes without adding or
// removing rows.
QList<QVariantMap> rowsOf(const QStringList &keys, int version) {
    QList<QVariantMap> rows;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        rows << QVariantMap{{QStringLiteral("key"), keys.at(i)},
                            {QStringLiteral("position"), int(i)},
                            {QStringLiteral("label"), keys.at(i) + QString::number(version)}};
    }
    return rows;
}

// What a view holds when it applies nothing but the model's signals.
class Follower : public QObject {
public:
    // Reads the whole model once, then keeps in step using only reset, insert, remove and
    // dataChanged signals. Moves and layout changes are not connected, so a model that used them
    // would leave these rows out of order and fail the comparison.
    explicit Follower(KeyedRowModel &model)
        : m_model(model) {
        reread();
        connect(&model, &QAbstractItemModel::modelReset, this, &Follower::reread);
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    // The model already holds the new rows when rowsInserted arrives. Inserting
                    // each one in ascending order puts rows first..last in place.
                    for (int row = first; row <= last; ++row) {
                        rows.insert(row, read(row));
                    }
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { rows.remove(first, last - first + 1); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    // Only the roles named in the signal are refreshed. A signal with an empty
                    // role list would update nothing here, leaving stale values that fail the
                    // comparison.
                    for (int row = from.row(); row <= to.row(); ++row) {
                        for (const int role : roles) {
                            // Stores each value under its role's name, the same keys that read and
                            // rowsOf use.
                            rows[row].insert(QString::fromUtf8(m_model.roleNames().value(role)),
                                             m_model.data(m_model.index(row), role));
                        }
                    }
                });
    }

    // The follower's copy of the rows, compared directly against the model's expected rows.
    QList<QVariantMap> rows;

private:
    // Asks the model for every role at the row and keys each value by role name. The result equals
    // a rowsOf map only when the model's role names are exactly the three columns it was built
    // with.
    QVariantMap read(int row) const {
        QVariantMap out;
        const QHash<int, QByteArray> names = m_model.roleNames();
        for (auto it = names.begin(); it != names.end(); ++it) {
            out.insert(QString::fromUtf8(it.value()), m_model.data(m_model.index(row), it.key()));
        }
        return out;
    }
    // Runs at construction and on every modelReset. It throws away what was followed and copies
    // the model in full.
    void reread() {
        rows.clear();
        for (int row = 0; row < m_model.rowCount(); ++row) {
            rows << read(row);
        }
    }

    // Held by reference, so the model must outlive the follower. In the test both are locals, with
    // the model declared first.
    KeyedRowModel &m_model;
};

} // namespace

class KeyedRowModelTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the start keys, the end keys, and the exact edits plan must return. Removals
    // run from the highest index down and insertions ascend, so every index holds in the list left
    // by earlier steps. For example, in "one replaced", ab becomes a after removing index 1, then
    // ax after inserting at 1. Swapping kept keys must produce no plan at all.
    void plans_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QList<Edit>>("edits");
        QTest::addColumn<bool>("reordered");
        QTest::newRow("same") << "abc"
                              << "abc" << QList<Edit>{} << false;
        QTest::newRow("one leaves") << "abc"
                                    << "ac" << QList<Edit>{{Edit::remove, 1}} << false;
        QTest::newRow("one comes first") << "ab"
                                         << "cab" << QList<Edit>{{Edit::insert, 0, 0}} << false;
        QTest::newRow("one replaced")
            << "ab"
            << "ax" << QList<Edit>{{Edit::remove, 1}, {Edit::insert, 1, 1}} << false;
        QTest::newRow("from nothing")
            << ""
            << "ab" << QList<Edit>{{Edit::insert, 0, 0}, {Edit::insert, 1, 1}} << false;
        QTest::newRow("to nothing") << "ab"
                                    << "" << QList<Edit>{{Edit::remove, 1}, {Edit::remove, 0}} << false;
        QTest::newRow("a repeated key") << "aab"
                                        << "ab" << QList<Edit>{{Edit::remove, 1}} << false;
        QTest::newRow("a key repeated anew") << "ab"
                                             << "aab" << QList<Edit>{{Edit::insert, 1, 1}} << false;
        QTest::newRow("swapped") << "ab"
                                 << "ba" << QList<Edit>{} << true;
    }

    // plan answers with an empty optional when the keys were reordered. has_value is therefore
    // checked against the flag, and the edits are compared only when a plan exists.
    void plans() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QList<Edit>, edits);
        QFETCH(bool, reordered);
        const std::optional<QList<Edit>> plan = KeyedRowModel::plan(keys(from), keys(to));
        QCOMPARE(!plan.has_value(), reordered);
        if (plan) {
            QCOMPARE(*plan, edits);
        }
    }

    // Random lists from a few keys (with repeats, reorderings, growth and shrinking): the
    // follower, fed only by row signals, always ends with the model's new rows, and the
    // model's signals are consistent (QAbstractItemModelTester checks each one).
    void followersEndWithTheNewRows() {
        // The second argument names the column used as each row's key. The three columns match
        // those rowsOf fills.
        KeyedRowModel model({QStringLiteral("key"), QStringLiteral("position"), QStringLiteral("label")},
                            QStringLiteral("key"));
        // The tester is attached before the follower and before any setRows, so it checks every
        // signal from the first one on. In QtTest mode an inconsistent signal fails this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Follower follower(model);
        // A fixed seed makes all 400 rounds the same on every run, so any failure repeats.
        QRandomGenerator random(20240517);
        for (int round = 0; round < 400; ++round) {
            QString letters;
            // Sizes range from 0 to 6 and include empty lists. Four letters in up to six slots
            // force repeated keys, and versions 0 to 2 change the labels of kept keys.
            const int size = int(random.bounded(7));
            for (int i = 0; i < size; ++i) {
                letters += QChar(u'a' + char16_t(random.bounded(4)));
            }
            const QList<QVariantMap> next = rowsOf(keys(letters), int(random.bounded(3)));
            model.setRows(next);
            // The model must hold the new rows, the follower must have rebuilt them from signals
            // alone, and count must agree.
            QCOMPARE(model.rows(), next);
            QCOMPARE(follower.rows, next);
            QCOMPARE(model.count(), next.size());
        }
    }

    // A changed value signals its row and role only.
    void oneValueOneSignal() {
        KeyedRowModel model({QStringLiteral("key"), QStringLiteral("position"), QStringLiteral("label")},
                            QStringLiteral("key"));
        model.setRows(rowsOf(keys(QStringLiteral("abc")), 0));
        // The spies are attached after the first setRows, so only the later two calls are counted.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QList<QVariantMap> next = rowsOf(keys(QStringLiteral("abc")), 0);
        // Only row 1's label differs, going from "b0" to "changed".
        next[1].insert(QStringLiteral("label"), QStringLiteral("changed"));
        model.setRows(next);
        QCOMPARE(resets.size(), 0);
        // Exactly one dataChanged, spanning row 1 to row 1. A reset or a range wider than the
        // changed row would fail these checks.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 1);
        // Looks up the role number by its name, so the check does not depend on which number the
        // model assigns to label.
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{model.roleNames().key("label")});
        model.setRows(next);
        QCOMPARE(changes.size(), 1); // nothing changed: nothing said
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, enough for a model with no widgets.
QTEST_GUILESS_MAIN(KeyedRowModelTest)
#include "test_keyed_row_model.moc"
