#pragma once

#include <QByteArray>
#include <QString>

// Which scene graph the main window renders with, decided once before the QML engine loads.
// Qt Quick on a software OpenGL rasteriser redraws the whole window every frame; Qt Quick's own
// software scene graph repaints only what changed, so it is chosen where no real GPU driver is.
class SceneGraphChoice
{
public:
    struct Decision
    {
        bool software = false;
        QString reason;
    };

    // What the machine offers, gathered once at start.
    struct Facts
    {
        QByteArray userBackend; // QT_QUICK_BACKEND as the user set it
        bool gpuDeviceNodes = true; // any device node a GPU driver would create
        bool openGlAvailable = true; // an OpenGL context could be made current
        QByteArray glRenderer; // GL_RENDERER of that context
    };

    // Gathers the facts (creating a throw-away OpenGL context only where a GPU might exist),
    // decides, switches Qt Quick to its software scene graph when so decided and logs one line.
    // Needs the application object; must run before the first Qt Quick window exists.
    static Decision applyAtStart();

    static Decision decide(const Facts &facts);
    static bool isSoftwareRasteriser(const QByteArray &glRenderer);
};
