import QtQuick

// The outline of a match card with placeholder bars, shown while a list loads.
Rectangle {
    radius: 16
    color: AppTheme.card
    border.width: 1
    border.color: AppTheme.outline

    Item {
        id: header
        width: parent.width
        height: 44
        Shimmer {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 100
            height: 12
        }
        Shimmer {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 12
        }
    }
    Rectangle {
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: AppTheme.divider
    }
    Shimmer {
        anchors.horizontalCenter: parent.horizontalCenter
        y: header.height + 1 + (parent.height - header.height - 1 - height) / 2
        width: 44
        height: 28
        corner: 8
    }
}
