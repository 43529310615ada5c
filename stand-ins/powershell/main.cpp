// velmorix-powershell: takes the place of PowerShell for the one command the application sends,
//   -NoProfile -ExecutionPolicy Bypass -Command
//   "Start-Sleep -Seconds N; Start-Process -FilePath '<path>' -Verb RunAs"
// Inside the quoted path each of ' ‘ ’ ‚ ‛ is a single quote, and two of them in a row stand for
// one. After the sleep it starts the file elevated through the shell's stand-in. Anything else
// is refused with exit code 1.
#include "processcontrol.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

bool isSingleQuote(QChar c)
{
    return c == u'\'' || c == u'\u2018' || c == u'\u2019' || c == u'\u201A' || c == u'\u201B';
}

// The text of a single-quoted string starting at quoted[0]; false when it is not well formed.
bool unquote(const QString &quoted, QString *text, qsizetype *end)
{
    if (quoted.isEmpty() || !isSingleQuote(quoted[0]))
        return false;
    for (qsizetype i = 1; i < quoted.size(); ++i) {
        if (!isSingleQuote(quoted[i])) {
            text->append(quoted[i]);
        } else if (i + 1 < quoted.size() && isSingleQuote(quoted[i + 1])) {
            text->append(quoted[i]);
            ++i;
        } else {
            *end = i + 1;
            return true;
        }
    }
    return false;
}

int refuse(const char *why)
{
    std::fprintf(stderr, "velmorix-powershell: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 5 || arguments[0] != "-NoProfile" || arguments[1] != "-ExecutionPolicy"
        || arguments[2] != "Bypass" || arguments[3] != "-Command")
        return refuse("unexpected arguments");
    const QString command = arguments[4];
    static const QRegularExpression head(QStringLiteral("^Start-Sleep -Seconds (\\d{1,4}); Start-Process -FilePath "));
    const QRegularExpressionMatch match = head.match(command);
    if (!match.hasMatch())
        return refuse("unexpected command");
    QString path;
    qsizetype end = 0;
    const QString rest = command.mid(match.capturedLength());
    if (!unquote(rest, &path, &end) || rest.mid(end) != QLatin1String(" -Verb RunAs"))
        return refuse("unexpected command");
    QThread::sleep(match.captured(1).toULong());
    // Windows paths here are host paths written with backslashes
    const QString hostPath = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const intptr_t result = ProcessControl::shellExecuteRunAs(hostPath.toStdString());
    return result > 32 ? 0 : int(result);
}
