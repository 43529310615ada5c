import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Utils 1.0
import "basics"

// The application's About window and, once a check has found a newer version, its update offer
// with the release notes and the Update button, which hands the download to the download window.
Window {
    id: root
    objectName: "appUpdatePopup"

    property var appVersionManager: null
    property bool showUpdateLayout: false
    property string currentVersion: "V1.0.0"
    property string updatedVersion: "1.0.0"
    property string updateDescription: ""
    property bool isLanguageEnglish: true
    property var downloadProgressWindow: null
    property var downloadProgressConnection: null
    property var downloadFinishedConnection: null
    property var downloadErrorConnection: null
    property var languageChangedConnection: null
    property var downloadComponent: null
    // the managers the connections were made on
    property var connectedManager: null
    property var languageSource: null

    // the help site's two hosts; the change log's path is the same on both
    readonly property string helpSiteEnglish: "https://help.kavro.com"
    readonly property string helpSiteChinese: "https://help.kavro.cn"
    readonly property string changeLogPath: "/docs/geng-xin-ri-zhi"
    readonly property string legalNotice: "Copyright © 2026 Kavro Audio Technology Co., Ltd. All Rights Reserved."

    signal upgradeClicked()

    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.NonModal
    color: "transparent"
    visible: false
    width: showUpdateLayout ? 512 : 580
    height: showUpdateLayout ? 426 : 400

    readonly property bool hasManager: appVersionManager !== null && appVersionManager !== undefined

    Binding on showUpdateLayout {
        when: root.hasManager
        value: root.hasManager && root.appVersionManager.showUpdateLayout
        restoreMode: Binding.RestoreNone
    }
    Binding on currentVersion {
        when: root.hasManager
        value: root.hasManager ? root.appVersionManager.currentVersion : ""
        restoreMode: Binding.RestoreNone
    }
    Binding on updatedVersion {
        when: root.hasManager
        value: root.hasManager ? root.appVersionManager.latestVersion : ""
        restoreMode: Binding.RestoreNone
    }
    Binding on updateDescription {
        when: root.hasManager
        value: root.hasManager ? root.appVersionManager.updateDescription : ""
        restoreMode: Binding.RestoreNone
    }
    Binding on isLanguageEnglish {
        when: root.hasManager
        value: root.hasManager && root.appVersionManager.isLanguageEnglish
        restoreMode: Binding.RestoreNone
    }

    function takeManagerValues() {
        if (!hasManager)
            return
        showUpdateLayout = appVersionManager.showUpdateLayout
        currentVersion = appVersionManager.currentVersion
        updatedVersion = appVersionManager.latestVersion
        updateDescription = appVersionManager.updateDescription
        isLanguageEnglish = appVersionManager.isLanguageEnglish
    }
    onAppVersionManagerChanged: takeManagerValues()

    Component.onCompleted: {
        takeManagerValues()
        Qt.callLater(function() {
            if (!root.transientParent && typeof mainWindow !== "undefined" && mainWindow && mainWindow !== root)
                root.transientParent = mainWindow
        })
        // a language change re-runs the check, so that the notes come in the new language
        if (hasManager) {
            var manager = appVersionManager
            languageSource = manager
            languageChangedConnection = function() { manager.checkForUpdates() }
            appVersionManager.isLanguageEnglishChanged.connect(languageChangedConnection)
        }
    }

    Component.onDestruction: {
        disconnectDownload()
        if (languageChangedConnection && languageSource)
            languageSource.isLanguageEnglishChanged.disconnect(languageChangedConnection)
        languageChangedConnection = null
        if (downloadProgressWindow) {
            downloadProgressWindow.close()
            downloadProgressWindow.destroy()
            downloadProgressWindow = null
        }
        if (downloadComponent) {
            downloadComponent.destroy()
            downloadComponent = null
        }
    }

    function disconnectDownload() {
        var manager = connectedManager
        if (manager) {
            if (downloadProgressConnection)
                manager.downloadProgressChanged.disconnect(downloadProgressConnection)
            if (downloadFinishedConnection)
                manager.downloadFinished.disconnect(downloadFinishedConnection)
            if (downloadErrorConnection)
                manager.downloadError.disconnect(downloadErrorConnection)
        }
        downloadProgressConnection = null
        downloadFinishedConnection = null
        downloadErrorConnection = null
    }

    function connectDownload() {
        var manager = appVersionManager
        connectedManager = manager
        downloadProgressConnection = function() {
            if (root.downloadProgressWindow)
                root.downloadProgressWindow.setProgress(manager.downloadProgress)
        }
        downloadFinishedConnection = function() { manager.installUpdate() }
        downloadErrorConnection = function(error) {
            console.log("Download error:", error)
            if (root.downloadProgressWindow) {
                root.downloadProgressWindow.close()
                root.downloadProgressWindow.destroy()
                root.downloadProgressWindow = null
            }
        }
        manager.downloadProgressChanged.connect(downloadProgressConnection)
        manager.downloadFinished.connect(downloadFinishedConnection)
        manager.downloadError.connect(downloadErrorConnection)
    }

    function showDownloadWindow() {
        root.close()
        downloadProgressWindow.show()
    }

    function createDownloadProgressWindow() {
        disconnectDownload()
        if (downloadProgressWindow) {
            downloadProgressWindow.appVersionManager = appVersionManager
            // the window may have been closed during a download, which left it without its
            // connections: a new download must move its ring and install when it ends
            connectDownload()
            showDownloadWindow()
            return
        }
        if (downloadComponent)
            downloadComponent.destroy()
        downloadComponent = Qt.createComponent("DownloadProgressWindow.qml")
        var finish = function() {
            if (downloadComponent.status !== Component.Ready) {
                console.log("Failed to create download progress window:", downloadComponent.errorString())
                return
            }
            downloadProgressWindow = downloadComponent.createObject(root, {
                transientParent: root, appVersionManager: root.appVersionManager })
            if (!downloadProgressWindow) {
                console.log("Failed to create download progress window:", downloadComponent.errorString())
                return
            }
            downloadProgressWindow.setProgress(0.0)
            connectDownload()
            showDownloadWindow()
        }
        if (downloadComponent.status === Component.Loading)
            downloadComponent.statusChanged.connect(finish)
        else
            finish()
    }

    function clickUpdate() {
        upgradeClicked()
        if (!hasManager)
            return
        if (appVersionManager.isDownloading) {
            if (!downloadProgressWindow) {
                createDownloadProgressWindow()
            } else {
                downloadProgressWindow.appVersionManager = appVersionManager
                showDownloadWindow()
            }
            return
        }
        appVersionManager.startDownload()
        createDownloadProgressWindow()
    }

    // dragging by the title bar: the system's move where the platform has one
    component DragArea: MouseArea {
        property point pressPoint
        property bool following: false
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

    Rectangle {
        id: background
        anchors.fill: parent
        color: "#14151B"
        border.width: 1
        border.color: Utils.white_16
        radius: 4
        clip: true

        // the About layout
        Item {
            id: aboutLayout
            objectName: "aboutLayout"
            anchors.fill: parent
            visible: !root.showUpdateLayout

            Image {
                source: "qrc:/res/update_mask.png"
                width: parent.width
                height: 350
                y: -50
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 96
                spacing: 0
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    Image {
                        source: "qrc:/res/logo_beta.png"
                        width: 76
                        height: 76
                    }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        Text {
                            text: "VELMORIX"
                            color: "#F6B436"
                            font.family: Utils.fontFamily
                            font.pixelSize: 42
                            font.weight: Font.ExtraBold
                        }
                        Text {
                            text: "2"
                            color: Utils.white_30
                            font.family: Utils.fontFamily
                            font.pixelSize: 42
                            font.weight: Font.Thin
                        }
                    }
                }
                Item { width: 1; height: 20 }
                Text {
                    objectName: "sloganText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("No.1 Best-Selling Internet Microphone Worldwide")
                    color: "#FFFFFF"
                    font.family: Utils.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                Item { width: 1; height: 80 }
                Text {
                    objectName: "aboutVersionText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.PlainText
                    text: qsTr("Version: ") + root.currentVersion
                    color: Utils.white_70
                    font.family: Utils.fontFamily
                    font.pixelSize: 14
                }
                Item { width: 1; height: 16 }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: root.width - 120
                    height: 1
                    color: Utils.white_12
                }
                Item { width: 1; height: 16 }
                Text {
                    objectName: "legalText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.PlainText
                    text: root.legalNotice
                    color: Utils.white_50
                    font.family: Utils.fontFamily
                    font.pixelSize: 13
                }
            }
        }

        // the update offer
        Item {
            id: updateLayout
            objectName: "updateLayout"
            anchors.fill: parent
            anchors.topMargin: 70
            anchors.leftMargin: 40
            anchors.rightMargin: 40
            anchors.bottomMargin: 24
            visible: root.showUpdateLayout

            Row {
                id: headRow
                width: parent.width
                spacing: 16
                Image {
                    source: "qrc:/res/logo_beta.png"
                    width: 72
                    height: 72
                }
                Column {
                    width: parent.width - 72 - 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        objectName: "productNameText"
                        text: qsTr("Velmorix")
                        color: "#FFFFFF"
                        font.family: Utils.fontFamily
                        font.pixelSize: 20
                        font.bold: true
                    }
                    Item {
                        width: parent.width
                        height: Math.max(currentText.implicitHeight, changeLogRow.implicitHeight)
                        Text {
                            id: currentText
                            objectName: "currentVersionText"
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: qsTr("Current Version:  ") + root.currentVersion
                            color: Utils.white_50
                            font.family: Utils.fontFamily
                            font.pixelSize: 14
                        }
                        Row {
                            id: changeLogRow
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Image {
                                source: "qrc:/res/change_log.png"
                                width: 16
                                height: 16
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "changeLogText"
                                text: qsTr("Change Log")
                                color: changeLogMouse.containsMouse ? "#7C8CFF" : "#576EF6"
                                font.family: Utils.fontFamily
                                font.pixelSize: 14
                            }
                        }
                        MouseArea {
                            id: changeLogMouse
                            objectName: "changeLogLink"
                            anchors.fill: changeLogRow
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: Qt.openUrlExternally(
                                (root.isLanguageEnglish ? root.helpSiteEnglish : root.helpSiteChinese) + root.changeLogPath)
                        }
                    }
                }
            }
            Rectangle {
                id: divider
                anchors.top: headRow.bottom
                anchors.topMargin: 24
                width: parent.width
                height: 1
                color: Utils.white_12
            }
            Row {
                id: updatedRow
                anchors.top: divider.bottom
                anchors.topMargin: 24
                spacing: 8
                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    color: "#2FD4B3"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "updatedVersionText"
                    textFormat: Text.PlainText
                    text: qsTr("Updated Version: ") + root.updatedVersion
                    color: "#FFFFFF"
                    font.family: Utils.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                }
            }
            Flickable {
                id: notesArea
                objectName: "notesArea"
                anchors.top: updatedRow.bottom
                anchors.topMargin: 12
                anchors.bottom: updateButton.top
                anchors.bottomMargin: 16
                width: parent.width
                clip: true
                contentWidth: width
                contentHeight: notesText.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    width: 6
                    policy: notesArea.contentHeight > notesArea.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                Text {
                    id: notesText
                    objectName: "notesText"
                    width: notesArea.width - 12
                    // the server's text is shown as it stands: no markup, links or remote images
                    textFormat: Text.PlainText
                    text: root.updateDescription
                    color: Utils.white_70
                    font.family: Utils.fontFamily
                    font.pixelSize: 14
                    lineHeight: 1.6
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                id: updateButton
                objectName: "updateButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 124
                height: 40
                radius: 20
                enabled: root.hasManager && root.appVersionManager.networkAvailable
                color: !enabled ? "#30313C" : (updateMouse.containsMouse ? "#6366F1" : "#576EF6")
                Text {
                    objectName: "updateButtonText"
                    anchors.centerIn: parent
                    text: qsTr("Update")
                    color: updateButton.enabled ? "#FFFFFF" : Utils.white_50
                    font.family: Utils.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                MouseArea {
                    id: updateMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.clickUpdate()
                }
            }
        }

        DragArea {
            objectName: "titleDragArea"
            x: 0
            y: 0
            width: parent.width
            height: 40
        }
        Text {
            objectName: "titleText"
            visible: root.showUpdateLayout
            x: 20
            height: 40
            verticalAlignment: Text.AlignVCenter
            text: qsTr("Version Update")
            color: "#FFFFFF"
            font.family: Utils.fontFamily
            font.pixelSize: 14
            font.bold: true
        }
        ImageButton {
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 12
            anchors.rightMargin: 12
            width: 24
            height: 24
            tipText: qsTr("关闭")
            imageSrc: "qrc:/res/popup_close.png"
            hoverImageSrc: "qrc:/res/popup_close_hover.png"
            onCheckChanged: root.close()
        }
    }
}
