#pragma once

#include "desktop/features/home/search_filter.h"

#include <QObject>
#include <QQmlEngine>

namespace tarvo {

// The app bar's search: offered on the grid sections, open while used; its text narrows
// the grids (filterChanged) as it changes.
class HomeSearchState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(HomeSearchState)
    QML_UNCREATABLE("owned by the home page")

    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    using QObject::QObject;

    bool available() const { return m_available; }
    bool isOpen() const { return m_open; }
    QString text() const { return m_text; }
    SearchFilter filter() const { return SearchFilter(m_text); }

    // The page offers the search or not; a search no longer offered is dismissed.
    void setAvailable(bool available);

    Q_INVOKABLE void show();
    Q_INVOKABLE void setText(const QString &text);
    // Clears the text and closes the field.
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    void filterChanged(const tarvo::SearchFilter &filter);

private:
    bool m_available = false;
    bool m_open = false;
    QString m_text;
};

} // namespace tarvo
