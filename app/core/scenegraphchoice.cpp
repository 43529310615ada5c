/*
 * Picks between Qt Quick's default renderer and its software one from facts about the machine.
 * applyAtStart() gathers them from cheapest to dearest, stopping once one settles the matter, and
 * hands them to decide(), which tests them in the same order and changes no state. Facts left
 * ungathered keep their defaults, which decide() returns too early to read.
 */
#include "scenegraphchoice.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtDebug>

namespace {

// Renderer names of the software OpenGL implementations (matched case-insensitively).
constexpr const char *kSoftwareRasterisers[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                "swiftshader"};

// Without any of these, no GPU driver is loaded and OpenGL can only be a software rasteriser:
// no context is made just to learn that.
bool hasGpuDeviceNodes()
{
    // Device nodes are listed only with QDir::System; subdirectories don't count, so a folder
    // holding nothing else is taken as empty.
    if (!QDir(QStringLiteral("/dev/dri")).entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return true;
    // NVIDIA's own driver puts its nodes, such as nvidia0 and nvidiactl, straight into /dev.
    return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("nvidia*")}, QDir::System).isEmpty();
}

// GL_RENDERER of a context made current on an offscreen surface; false when there is none.
bool probeOpenGl(QByteArray *renderer)
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    *renderer = name ? QByteArray(name) : QByteArray();
    // The surface, declared after the context, is destroyed before it, so the context lets go of
    // it here.
    context.doneCurrent();
    return true;
}

} // namespace

bool SceneGraphChoice::isSoftwareRasteriser(const QByteArray &glRenderer)
{
    const QByteArray lower = glRenderer.toLower();
    for (const char *name : kSoftwareRasterisers) {
        // A substring is enough: "llvmpipe (LLVM, 256 bits)" matches llvmpipe. An empty name
        // matches nothing, so decide() keeps the default for it.
        if (lower.contains(name))
            return true;
    }
    return false;
}

SceneGraphChoice::Decision SceneGraphChoice::decide(const Facts &facts)
{
    if (!facts.userBackend.isEmpty())
        return {false, QStringLiteral("QT_QUICK_BACKEND=%1 set by the user").arg(QString::fromLocal8Bit(facts.userBackend))};
    if (!facts.gpuDeviceNodes)
        return {true, QStringLiteral("no GPU device, OpenGL would be a software rasteriser")};
    if (!facts.openGlAvailable)
        return {true, QStringLiteral("no OpenGL context")};
    const QString renderer = QString::fromLatin1(facts.glRenderer);
    if (isSoftwareRasteriser(facts.glRenderer))
        return {true, QStringLiteral("OpenGL renderer \"%1\" is a software rasteriser").arg(renderer)};
    return {false, QStringLiteral("OpenGL renderer \"%1\"").arg(renderer)};
}

SceneGraphChoice::Decision SceneGraphChoice::applyAtStart()
{
    Facts facts;
    facts.userBackend = qgetenv("QT_QUICK_BACKEND");
    if (facts.userBackend.isEmpty()) {
        facts.gpuDeviceNodes = hasGpuDeviceNodes();
        if (facts.gpuDeviceNodes)
            facts.openGlAvailable = probeOpenGl(&facts.glRenderer);
    }
    const Decision decision = decide(facts);
    // Without this call Qt Quick makes its own choice, in which QT_QUICK_BACKEND still counts.
    if (decision.software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qInfo().noquote() << "Scene graph:" << (decision.software ? "software" : "default") << "-" << decision.reason;
    return decision;
}
