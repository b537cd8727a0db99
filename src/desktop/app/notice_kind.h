#pragma once

#include <QObject>
#include <QQmlEngine>

namespace tarvo {

// What a transient notice at the bottom of the window reports: a failed action (drawn in
// red) or a plain confirmation ("Reminder set…", "Stream address copied"), drawn in the
// neutral look. The values start with a capital so QML can read them (NoticeKind.Error).
namespace NoticeKind {
Q_NAMESPACE
QML_ELEMENT

enum Kind { Error, Neutral };
Q_ENUM_NS(Kind)

} // namespace NoticeKind

} // namespace tarvo
