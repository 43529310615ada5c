import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Utils 1.0
import "basics"

// The main window: frameless, with its own title bar, menu bar, border strips, pages, masks and
// message toast.
Window {
    id: mainWindow
    visible: true
    color: "transparent"
    width: Utils.mainWindowWidth
    height: Utils.mainWindowHeight
    minimumWidth: Utils.mainWindowWidth
    minimumHeight: Utils.mainWindowHeight
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinimizeButtonHint
    title: "Velmorix 2"

    readonly property bool hasContainer: typeof widgetContainer !== "undefined" && widgetContainer !== null
    readonly property bool onScreen: visibility !== Window.Minimized && visibility !== Window.Hidden
    readonly property bool deviceConnected: typeof audioManager !== "undefined" && audioManager !== null
                                            && audioManager.currentDevice !== ""

    onClosing: {
        titleBar.hideAllOtherWindows()
        if (hasContainer)
            widgetContainer.shutdown()
    }

    Connections {
        target: typeof audioManager !== "undefined" ? audioManager : null
        function onDelayTimeUpdated(inputDelay, outputDelay) {
            asioInfo.inputDelayTime = Math.round(inputDelay * 100) / 100
            asioInfo.outputDelayTime = Math.round(outputDelay * 100) / 100
        }
        function onSendMessage(type, message) { messageTip.open(type, message) }
    }
    Connections {
        target: mainWindow.hasContainer ? widgetContainer : null
        function onAsioDelayTimeVisible(isVisible) { asioInfo.visible = isVisible }
    }
    Connections {
        target: typeof appVersionManager !== "undefined" ? appVersionManager : null
        function onDownloadError(error) { messageTip.open("error", error) }
    }

    ResizeItem {
        id: resizeItem
        objectName: "resizeItem"
        anchors.fill: parent
        enableSize: titleBar.isMaximized ? 0 : 6

        Rectangle {
            anchors.fill: parent
            color: Utils.windowBgColor
            radius: 8
        }

        Item {
            id: contentBackground
            objectName: "contentBackground"
            anchors.top: menuBar.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            PageManager {
                id: pageManager
                anchors.fill: parent
            }
        }

        WindowTitleBar {
            id: titleBar
            objectName: "titleBar"
            y: 6
            width: parent.width
            height: 24
        }

        WindowMenubar {
            id: menuBar
            objectName: "menuBar"
            anchors.top: titleBar.bottom
            anchors.topMargin: 14
            x: 8
            dawMaskRectRef: dawMaskRect
            loadLayoutRef: loadLayout
            messageTipRef: messageTip
        }

        AsioInfoLayout {
            id: asioInfo
            objectName: "asioInfo"
            anchors.top: titleBar.bottom
            anchors.topMargin: 14
            anchors.right: parent.right
            anchors.rightMargin: 12
        }

        // the audio-mode masks
        Rectangle {
            id: dawMaskRect
            objectName: "dawMaskRect"
            z: 887
            color: "#80000000"
            anchors.top: contentBackground.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.rightMargin: mainWindow.hasContainer && widgetContainer.soundPadVisible ? 384 : 0
            anchors.bottom: dawBottomMask.top
            visible: (menuBar.currentAudioMode === "daw" || menuBar.currentAudioMode === "mobile") && !maskRect.visible
            MouseArea { anchors.fill: parent; onClicked: menuBar.showAudioModeMaskClickTip(menuBar.currentAudioMode) }
        }
        Rectangle {
            id: dawBottomMask
            objectName: "dawBottomMask"
            z: 887
            color: "#80000000"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 176
            visible: dawMaskRect.visible
            MouseArea { anchors.fill: parent; onClicked: menuBar.showAudioModeMaskClickTip(menuBar.currentAudioMode) }
        }

        // the no-device mask
        Rectangle {
            id: maskRect
            objectName: "maskRect"
            z: 888
            color: "#80000000"
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: !mainWindow.deviceConnected
            Component.onCompleted: if (mainWindow.hasContainer) widgetContainer.setSoundPadMaskVisible(!mainWindow.deviceConnected)
            onVisibleChanged: if (mainWindow.hasContainer) widgetContainer.setSoundPadMaskVisible(visible)
            MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true }

            Rectangle {
                id: loadLayout
                objectName: "loadLayout"
                anchors.centerIn: parent
                height: 58
                width: loadRow.implicitWidth + 55 + 55
                color: "#1F2028"
                border.width: 1
                border.color: Utils.white_16
                radius: 4
                Row {
                    id: loadRow
                    x: 55
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    AnimatedImage {
                        objectName: "loadingPicture"
                        // runs only while it is seen: not behind the device, in another
                        // audio mode's hidden box, or in a minimised or hidden window
                        playing: maskRect.visible && loadLayout.visible && mainWindow.onScreen
                        source: "qrc:/res/loading.gif"
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: qsTr("Waiting for device connection")
                        color: "#FFFFFF"
                        font.family: Utils.fontFamily
                        font.pixelSize: 14
                        font.bold: true
                    }
                }
            }
        }
    }

    Message {
        id: messageTip
        objectName: "messageTip"
        parent: Overlay.overlay
        z: 999
    }
}
