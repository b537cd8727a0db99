/*
 * Keeps the search field's availability, open state and text, and emits changed on each real
 * change and filterChanged whenever the text changes.
 */
#include "desktop/features/home/home_search_state.h"

namespace tarvo {

void HomeSearchState::setAvailable(bool available) {
    if (available == m_available) {
        return;
    }
    m_available = available;
    // A search no longer offered also loses its text.
    if (!available) {
        dismiss();
    }
    emit changed();
}

void HomeSearchState::show() {
    if (!m_available || m_open) {
        return;
    }
    m_open = true;
    emit changed();
}

void HomeSearchState::setText(const QString &text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    emit filterChanged(SearchFilter(text));
    emit changed();
}

void HomeSearchState::dismiss() {
    const bool wasOpen = m_open;
    m_open = false;
    setText(QString());
    // setText already emitted changed if the text changed; this one covers the closing.
    if (wasOpen) {
        emit changed();
    }
}

} // namespace tarvo
