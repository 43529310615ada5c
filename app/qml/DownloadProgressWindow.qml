import QtQuick
import QtQuick.Window
import Utils 1.0
import "basics"

// The installer's download: a progress ring; closing the window stops a running download.
Window {
    id: root
    objectName: "downloadProgressWindow"

    property double downloadProgress: 0
    property var appVersionManager: null

    function setProgress(value) {
        downloadProgress = Math.max(0, Math.min(1, value))
    }

    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    modality: Qt.ApplicationModal
    color: "transparent"
    width: 400
    height: 166
    title: qsTr("Software Upgrade")

    onDownloadProgressChanged: progressArc.requestPaint()
    // the ring's surfaces draw nothing while the window is away
    onVisibleChanged: {
        for (var surface of [ringTrack, progressArc]) {
            surface.visible = visible
            surface.enabled = visible
            if (visible)
                surface.requestPaint()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#1F2028"
        border.width: 1
        border.color: Utils.white_16
        radius: 4

        Rectangle {
            id: titleBar
            x: 1
            y: 1
            width: parent.width - 2
            height: 40
            color: Utils.white_7
            radius: 4

            MouseArea {
                property point pressPoint
                property bool following: false
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onPressed: function(mouse) {
                    following = !root.startSystemMove()
                    pressPoint = Qt.point(mouse.x, mouse.y)
                }
                onReleased: following = false
                onPositionChanged: {
                    if (!following || typeof Resize === "undefined")
                        return
                    var at = Resize.getCursorPos()
                    root.x = at.x - pressPoint.x
                    root.y = at.y - pressPoint.y
                }
            }
            Row {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Image {
                    source: "qrc:/res/download_icon.png"
                    width: 20
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "titleText"
                    text: qsTr("Software Upgrade")
                    color: "#FFFFFF"
                    font.family: Utils.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ImageButton {
                    objectName: "minimizeButton"
                    width: 24
                    height: 24
                    tipText: qsTr("最小化")
                    imageSrc: "qrc:/res/minimize_popup.png"
                    hoverImageSrc: "qrc:/res/minimize_popup_hover.png"
                    onCheckChanged: root.showMinimized()
                }
                ImageButton {
                    objectName: "closeButton"
                    width: 24
                    height: 24
                    tipText: qsTr("关闭")
                    imageSrc: "qrc:/res/popup_close.png"
                    hoverImageSrc: "qrc:/res/popup_close_hover.png"
                    onCheckChanged: {
                        if (root.appVersionManager && root.appVersionManager.isDownloading)
                            root.appVersionManager.stopDownload()
                        root.close()
                    }
                }
            }
        }

        Row {
            id: progressRow
            anchors.horizontalCenter: parent.horizontalCenter
            y: titleBar.y + titleBar.height + 30
            spacing: 12
            Item {
                id: ring
                width: 34
                height: 34
                anchors.verticalCenter: parent.verticalCenter
                readonly property real radius: Math.min(width, height) / 2 - 6

                Canvas {
                    id: ringTrack
                    objectName: "ringTrack"
                    anchors.fill: parent
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, ring.radius, 0, 2 * Math.PI)
                        ctx.lineWidth = 4
                        ctx.strokeStyle = Utils.white_20
                        ctx.stroke()
                    }
                }
                Canvas {
                    id: progressArc
                    objectName: "progressArc"
                    anchors.fill: parent
                    // the progress the arc shows since its last paint
                    property real paintedProgress: -1
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        paintedProgress = root.downloadProgress
                        if (root.downloadProgress <= 0)
                            return
                        var start = -Math.PI / 2
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, ring.radius, start, start + 2 * Math.PI * root.downloadProgress, false)
                        ctx.lineWidth = 4
                        ctx.lineCap = "round"
                        ctx.strokeStyle = "#FFFFFF"
                        ctx.stroke()
                    }
                }
            }
            Text {
                objectName: "installingText"
                text: qsTr("Installing...")
                color: "#FFFFFF"
                font.family: Utils.fontFamily
                font.pixelSize: 16
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            objectName: "restartText"
            anchors.top: progressRow.bottom
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width - 80)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Velmorix will start automatically after installation.")
            color: Utils.white_50
            font.family: Utils.fontFamily
            font.pixelSize: 14
        }
    }
}
