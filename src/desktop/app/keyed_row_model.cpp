/*
 * Keeps a list model's rows in step with a new list of rows matched by key, so that views see row
 * removals, insertions and per-role changes instead of a full reset where possible. setRows builds
 * the old and new key lists, plan turns them into edits, and setRows applies each edit between its
 * begin and end signals, then reports changed roles on the kept rows; when plan finds the kept
 * rows reordered, the model resets instead. Role i is exposed as Qt::UserRole + 1 + i.
 */
#include "desktop/app/keyed_row_model.h"

#include <QHash>

namespace tarvo {

// With from [a,b,c] and to [b,d,c]: a gives remove 0, b and c are kept, and d gives an insert at
// row 1 from source 1. With from [a,b] and to [b,a], both are kept, but the walk below matches
// only one of them, so there is no plan.
std::optional<QList<KeyedRowModel::Edit>> KeyedRowModel::plan(const QStringList &from,
                                                              const QStringList &to) {
    // Keep each old row whose key the new list still has (as often as it has it).
    QHash<QString, int> wanted;
    for (const QString &key : to) {
        ++wanted[key];
    }
    QList<bool> kept(from.size(), false);
    QStringList remaining;
    for (qsizetype i = 0; i < from.size(); ++i) {
        // operator[] adds a zero count for a key the new list lacks, so that row fails the test; a
        // repeated key keeps only its first occurrences, up to its count in the new list.
        int &left = wanted[from.at(i)];
        if (left > 0) {
            --left;
            kept[i] = true;
            remaining << from.at(i);
        }
    }
    QList<Edit> edits;
    // Removals run from the last row back, so each index still names the intended row when it is
    // applied.
    for (qsizetype i = from.size() - 1; i >= 0; --i) {
        if (!kept.at(i)) {
            edits << Edit{Edit::remove, int(i)};
        }
    }
    // Walk the new list: a key that is next among the kept rows stays, any other is new.
    qsizetype next = 0;
    for (qsizetype row = 0; row < to.size(); ++row) {
        if (next < remaining.size() && remaining.at(next) == to.at(row)) {
            ++next;
        } else {
            // Inserts come in ascending order, and every row before each one already matches the
            // new list, so it lands at its final index.
            edits << Edit{Edit::insert, int(row), int(row)};
        }
    }
    if (next != remaining.size()) {
        return std::nullopt; // the kept rows are in another order
    }
    return edits;
}

KeyedRowModel::KeyedRowModel(QStringList roles, QString keyRole, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
    , m_keyRole(std::move(keyRole)) {}

int KeyedRowModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant KeyedRowModel::data(const QModelIndex &index, int role) const {
    const int column = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= m_roles.size()) {
        return {};
    }
    return m_rows.at(index.row()).value(m_roles.at(column));
}

QHash<int, QByteArray> KeyedRowModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < m_roles.size(); ++i) {
        names.insert(Qt::UserRole + 1 + int(i), m_roles.at(i).toUtf8());
    }
    return names;
}

void KeyedRowModel::setRows(QList<QVariantMap> rows) {
    const int before = count();
    QStringList from;
    for (const QVariantMap &row : std::as_const(m_rows)) {
        from << keyOf(row);
    }
    QStringList to;
    for (const QVariantMap &row : std::as_const(rows)) {
        to << keyOf(row);
    }
    const std::optional<QList<Edit>> edits = plan(from, to);
    if (!edits) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    } else {
        // Where each row of the model came from: its old row, or -1 when it is new.
        QList<int> origin;
        for (int i = 0; i < before; ++i) {
            origin << i;
        }
        for (const Edit &edit : *edits) {
            if (edit.kind == Edit::remove) {
                beginRemoveRows({}, edit.row, edit.row);
                m_rows.removeAt(edit.row);
                origin.removeAt(edit.row);
                endRemoveRows();
            } else {
                beginInsertRows({}, edit.row, edit.row);
                m_rows.insert(edit.row, rows.at(edit.source));
                origin.insert(edit.row, -1);
                endInsertRows();
            }
        }
        // After the edits, the model's rows line up with `rows` by index, so each kept row is
        // compared with the new row at the same position.
        for (int row = 0; row < count(); ++row) {
            if (origin.at(row) < 0) {
                continue;
            }
            QList<int> changed;
            for (qsizetype i = 0; i < m_roles.size(); ++i) {
                if (m_rows.at(row).value(m_roles.at(i)) != rows.at(row).value(m_roles.at(i))) {
                    changed << Qt::UserRole + 1 + int(i);
                }
            }
            if (!changed.isEmpty()) {
                m_rows[row] = rows.at(row);
                emit dataChanged(index(row), index(row), changed);
            }
        }
    }
    if (count() != before) {
        emit countChanged();
    }
}

} // namespace tarvo
