import QtQuick

// A picture button; checkable only when checkEnable is set, and reports every click.
Image {
    id: root
    property url imageSrc
    property url hoverImageSrc
    property url un_imageSrc
    property url un_imageSrcHover
    property bool checked: true
    property bool checkEnable: false
    property string tipText
    readonly property bool containsMouse: mouse.containsMouse

    signal checkChanged(bool checkState)

    function has(u) { return u.toString() !== "" }

    width: 20
    height: 20
    source: {
        if (!enabled)
            return checked ? imageSrc : (has(un_imageSrc) ? un_imageSrc : imageSrc)
        if (!checked) {
            if (containsMouse && has(un_imageSrcHover))
                return un_imageSrcHover
            return has(un_imageSrc) ? un_imageSrc : imageSrc
        }
        return containsMouse && has(hoverImageSrc) ? hoverImageSrc : imageSrc
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (root.checkEnable)
                root.checked = !root.checked
            root.checkChanged(root.checked)
        }
    }

    HoverTooltip {
        objectName: "tooltip"
        text: root.tipText
        showTooltip: mouse.containsMouse
    }
}
