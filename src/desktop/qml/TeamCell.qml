import QtQuick

// A team in the team layout of a match card: its logo above its name.
Item {
    id: root
    property string logoUrl
    property string name

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 8
        NetworkLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 40
            source: root.logoUrl
        }
        Text {
            objectName: "teamName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppTheme.text
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
