#include "audioclientname.h"

#include <QByteArray>

namespace {

// A value of the property list text, quoted; the quote and the escape character cannot occur.
QByteArray quoted(QString value)
{
    value.remove(QLatin1Char('\'')).remove(QLatin1Char('\\'));
    return '\'' + value.toUtf8() + '\'';
}

} // namespace

namespace AudioClientName {

void set(const QString &name, const QString &iconName)
{
    qputenv("PULSE_PROP_OVERRIDE", "application.name=" + quoted(name) + " application.icon_name=" + quoted(iconName));
}

} // namespace AudioClientName
