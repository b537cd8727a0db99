import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The text block over the current slide: badge, title, subtitle and, for a slide with a
// link, an open button. Nothing shows without a title. `slide` is one entry of the home
// page's `slides` (texts already trimmed).
Item {
    id: root
    property var slide: ({})
    readonly property string title: slide ? (slide.title || "") : ""
    readonly property bool shown: title.length > 0

    signal openRequested(string url)

    width: 460
    implicitHeight: shown ? column.implicitHeight : 0
    visible: shown

    Column {
        id: column
        width: parent.width
        spacing: 12

        Rectangle {
            objectName: "heroBadge"
            visible: (root.slide.badge || "").length > 0
            width: badgeText.implicitWidth + 20
            height: 26
            radius: 13
            color: Qt.rgba(0.37, 0.64, 1, 0.22)
            border.width: 1
            border.color: Qt.rgba(0.37, 0.64, 1, 0.6)
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: root.slide.badge || ""
                textFormat: Text.PlainText
                color: "#D5E6FF"
                font.pixelSize: 12
                font.bold: true
                font.letterSpacing: 0.6
            }
        }
        Text {
            objectName: "heroTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "#FFFFFF"
            font.pixelSize: HomeFormat.heroTitleSize(root.title)
            font.weight: Font.Black
            // The font's line box leaves room for stacked Myanmar marks; two title lines
            // read better closer together.
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.round(font.pixelSize * 1.18)
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.25)
        }
        Text {
            objectName: "heroSubtitle"
            visible: text.length > 0
            width: parent.width
            text: root.slide.subtitle || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "#D0D9E6"
            font.pixelSize: 16
            lineHeight: 1.15
        }
        Item {
            width: 1
            height: 2
            visible: openButton.visible
        }
        AbstractButton {
            id: openButton
            objectName: "heroButton"
            visible: root.slide.hasLink === true
            text: (root.slide.buttonText || "").length > 0 ? root.slide.buttonText : "Open"
            implicitHeight: 44
            implicitWidth: buttonRow.implicitWidth + 40
            hoverEnabled: true
            onClicked: root.openRequested(root.slide.url)

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            background: Rectangle {
                radius: 22
                color: openButton.hovered ? "#E8F1FF" : "#FFFFFF"
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
            contentItem: Item {
                Row {
                    id: buttonRow
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        objectName: "heroButtonLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: openButton.text
                        textFormat: Text.PlainText
                        color: "#07101F"
                        font.pixelSize: 15
                        font.bold: true
                    }
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "open_in_new"
                        size: 18
                        color: "#07101F"
                    }
                }
            }
        }
    }
}
