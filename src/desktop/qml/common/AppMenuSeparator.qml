import QtQuick
import QtQuick.Controls.Basic

// The divider between groups of an AppMenu.
MenuSeparator {
    topPadding: 5
    bottomPadding: 5
    leftPadding: 0
    rightPadding: 0
    contentItem: Rectangle {
        implicitHeight: 1
        color: AppTheme.divider
    }
}
