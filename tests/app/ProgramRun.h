#pragma once

// Running the built tramlo-feed program as a child process with its own XDG folders.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tramlo::test {

inline const QString binary = QStringLiteral(TRAMLO_FEED_BINARY);

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList out;
    QStringList err;
    QByteArray rawOut; // standard output as written
};

// Lines of a stream, without the one that offscreen Qt 6.4 prints whenever a window is shown.
inline QStringList linesOf(const QByteArray& bytes)
{
    QStringList lines = QString::fromLocal8Bit(bytes).split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) {
        return line == QStringLiteral("This plugin does not support propagateSizeHints()");
    });
    return lines;
}

// A child with its own XDG folders below `home`, offscreen, quitting after its first paint.
inline QProcessEnvironment childEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const QString dir = home + u'/' + QLatin1String(name);
        QDir().mkpath(dir);
        env.insert(QLatin1String(name), dir);
    }
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TRAMLO_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    return env;
}

inline Run run(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(binary, arguments);
    Run result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.rawOut = process.readAllStandardOutput();
    result.out = linesOf(result.rawOut);
    result.err = linesOf(process.readAllStandardError());
    return result;
}

} // namespace tramlo::test

namespace tramlo::test {

// Where a child run with childEnvironment(home) keeps its store.
inline QString childStorePath(const QString& home, const QString& storeFileName)
{
    return home + QStringLiteral("/XDG_DATA_HOME/tramlo-feed/") + storeFileName;
}

// A child's environment with no display of any kind.
inline QProcessEnvironment withoutDisplay(QProcessEnvironment env)
{
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

} // namespace tramlo::test
