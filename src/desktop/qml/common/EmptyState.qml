import QtQuick

// A centred icon and message for a list with nothing to show.
Item {
    id: root
    property string iconName
    property string text

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.iconName
            size: 44
            color: AppTheme.muted
        }
        Text {
            objectName: "emptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.muted
            font.pixelSize: 15
        }
    }
}
