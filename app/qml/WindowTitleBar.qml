import QtQuick
import QtQuick.Window
import Utils 1.0
import "basics"

// The title bar of the frameless window: logo, device state and the window buttons; dragging
// it moves the window.
Item {
    id: root
    property bool isMaximized: false
    property point savePos
    property var mainWindow: Window.window
    property point pressPos
    property bool doubleClicked: false

    function hideAllOtherWindows() {
        if (typeof widgetContainer !== "undefined" && widgetContainer) {
            widgetContainer.setSettingVisible(false)
            widgetContainer.setUpgradeVisible(false)
        }
        if (typeof vstManager !== "undefined" && vstManager) {
            vstManager.closeAllVstPopups()
            vstManager.closeVstEditorHost()
        }
        if (typeof sessionManager !== "undefined" && sessionManager)
            sessionManager.closeAllSessionPopups()
    }

    function toggleMaximized() {
        if (isMaximized) {
            isMaximized = false
            mainWindow.showNormal()
        } else {
            isMaximized = true
            savePos = Qt.point(mainWindow.x, mainWindow.y)
            mainWindow.showMaximized()
        }
    }

    readonly property string deviceName: typeof audioManager !== "undefined" && audioManager ? audioManager.currentDevice : ""

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: {
            root.pressPos = typeof Resize !== "undefined" ? Resize.getCursorPos() : Qt.point(0, 0)
            root.doubleClicked = false
        }
        onPositionChanged: {
            if (!pressed || root.doubleClicked)
                return
            var w = root.mainWindow
            if (w.visibility !== Window.Maximized && w.visibility !== Window.FullScreen) {
                w.startSystemMove()
            } else if (root.isMaximized) {
                var cursor = Resize.getCursorPos()
                root.isMaximized = false
                w.showNormal()
                w.x += Math.round(cursor.x - root.savePos.x - w.width / 2)
                w.y += Math.round(cursor.y - root.savePos.y)
            }
        }
        onDoubleClicked: {
            root.doubleClicked = true
            root.toggleMaximized()
        }
    }

    Connections {
        target: root.mainWindow
        function onVisibilityChanged(visibility) {
            if (visibility === Window.Windowed && root.isMaximized)
                root.mainWindow.showMaximized()
        }
    }

    Row {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        RowImageButton {
            enabled: false
            iconSource: "qrc:/res/logo.png"
            iconWidth: 24
            iconHeight: 24
            buttonText: "VELMORIX"
            buttonTextColor: Utils.white_50
            spacing: 7
        }
        Rectangle {
            width: 32
            height: 16
            radius: 2
            anchors.verticalCenter: parent.verticalCenter
            color: "#0A0B10"
            border.width: 1.6
            border.color: "#444652"
            Text {
                anchors.centerIn: parent
                text: "BETA"
                font.pixelSize: 10
                font.bold: true
                font.family: "Segoe UI"
                color: "#7E808B"
            }
        }
    }

    RowImageButton {
        objectName: "deviceState"
        anchors.centerIn: parent
        enabled: false
        iconSource: "qrc:/res/disconnect_icon.png"
        iconVisible: root.deviceName === ""
        iconWidth: 20
        iconHeight: 20
        buttonText: root.deviceName !== "" ? root.deviceName : qsTr("Device not connected")
        buttonTextColor: Utils.white_50
        fontBold: false
        spacing: 4
    }

    component WindowButton: Image {
        id: button
        property url normalSource
        property url hoverSource
        signal clicked()
        width: 28
        height: 24
        y: 2
        source: mouse.containsMouse ? hoverSource : normalSource
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }

    WindowButton {
        id: closeButton
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.rightMargin: 10
        normalSource: "qrc:/res/close_normal.png"
        hoverSource: "qrc:/res/close_hover.png"
        onClicked: {
            root.hideAllOtherWindows()
            root.mainWindow.close()
            Qt.callLater(Qt.exit, 0)
        }
    }
    WindowButton {
        id: maximiseButton
        anchors.right: closeButton.left
        anchors.rightMargin: 12
        normalSource: root.isMaximized ? "qrc:/res/normal_normal.png" : "qrc:/res/maxmize_normal.png"
        hoverSource: root.isMaximized ? "qrc:/res/normal_hover.png" : "qrc:/res/maxmize_hover.png"
        onClicked: root.toggleMaximized()
    }
    WindowButton {
        anchors.right: maximiseButton.left
        anchors.rightMargin: 12
        normalSource: "qrc:/res/minimize_normal.png"
        hoverSource: "qrc:/res/minimize_hover.png"
        onClicked: root.mainWindow.showMinimized()
    }
}
