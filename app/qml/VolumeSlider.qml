import QtQuick
import "basics"

// A strip's Stream and monitor (Chat) faders. While linked, a drag of one moves the other by
// the same amount since the press, so the two keep their offset.
Row {
    id: root
    property int sliderWidth: 4
    property int sliderHeight: 300
    property bool isVertical: true
    property real m_streamValue: 100
    property real m_monitorValue: 100
    property bool m_streamEnabled: true
    property bool m_monitorEnabled: true
    property bool m_isLink: false
    property bool m_dragging: false

    property real streamStart: 0
    property real monitorStart: 0
    property bool streamActive: false
    property bool following: false

    readonly property alias streamSlider: streamSlider
    readonly property alias monitorSlider: monitorSlider

    leftPadding: 40
    rightPadding: 40
    spacing: 16

    // the faders follow the values without a binding, which a press would break
    onM_streamValueChanged: if (streamSlider.value !== m_streamValue) streamSlider.value = m_streamValue
    onM_monitorValueChanged: if (monitorSlider.value !== m_monitorValue) monitorSlider.value = m_monitorValue
    Component.onCompleted: {
        streamSlider.value = m_streamValue
        monitorSlider.value = m_monitorValue
    }

    function begin(isStream) {
        streamStart = streamSlider.value
        monitorStart = monitorSlider.value
        streamActive = isStream
        m_dragging = true
    }
    function end() {
        m_dragging = false
        streamActive = false
    }
    function follow(isStream) {
        if (following || !m_isLink || !m_dragging || streamActive !== isStream)
            return
        following = true
        var change = isStream ? streamSlider.value - streamStart : monitorSlider.value - monitorStart
        var other = (isStream ? monitorStart : streamStart) + change
        other = Math.max(0, Math.min(100, other))
        if (isStream)
            monitorSlider.value = other
        else
            streamSlider.value = other
        following = false
    }

    VerticalSlider {
        id: streamSlider
        objectName: "streamSlider"
        bgWidth: root.sliderWidth
        height: root.sliderHeight
        valueIndicatorPosition: "left"
        enabled: root.m_streamEnabled
        isEnabled: root.m_streamEnabled
        onValueChanged: {
            root.m_streamValue = value
            root.follow(true)
        }
        onMousePressed: root.begin(true)
        onMouseReleased: root.end()
    }
    VerticalSlider {
        id: monitorSlider
        objectName: "monitorSlider"
        bgWidth: root.sliderWidth
        height: root.sliderHeight
        valueIndicatorPosition: "right"
        enabled: root.m_monitorEnabled
        isEnabled: root.m_monitorEnabled
        onValueChanged: {
            root.m_monitorValue = value
            root.follow(false)
        }
        onMousePressed: root.begin(false)
        onMouseReleased: root.end()
    }
}
