#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarvo {

// A list model of small rows (one map per row, one role per key) that moves to a new list
// one row at a time: rows whose key left the list are removed, new keys are inserted, and
// a kept row whose values changed signals dataChanged for that row and those roles only.
// So the view keeps every delegate that still stands for the same thing, with its keyboard
// focus, open menu, hover and running animations. Only a reordering resets the model.
class KeyedRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the pages")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One step from the old keys to the new: remove the row at `row`, or insert the new
    // list's entry `source` at `row`. Rows are counted at the moment of the step.
    struct Edit {
        enum Kind { remove, insert };
        Kind kind;
        int row;
        int source = -1;
        bool operator==(const Edit &) const = default;
    };
    // The steps, removals first (from the end), then insertions in order; none when the
    // kept keys changed their order. Keys may repeat: each counts as often as it occurs.
    static std::optional<QList<Edit>> plan(const QStringList &from, const QStringList &to);

    // `roles` are the keys of each row map, in role order; `keyRole` names the one that
    // tells rows apart.
    KeyedRowModel(QStringList roles, QString keyRole, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<QVariantMap> &rows() const { return m_rows; }
    QVariantMap rowAt(int row) const { return m_rows.value(row); }
    // The row's value of one role, for tests and views ("" role names answer nothing).
    Q_INVOKABLE QVariant value(int row, const QString &role) const { return m_rows.value(row).value(role); }

    void setRows(QList<QVariantMap> rows);

signals:
    void countChanged();

private:
    QString keyOf(const QVariantMap &row) const { return row.value(m_keyRole).toString(); }

    QStringList m_roles;
    QString m_keyRole;
    QList<QVariantMap> m_rows;
};

} // namespace tarvo
