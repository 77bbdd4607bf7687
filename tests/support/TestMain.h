#pragma once

// main() for a test program: a private temporary home for all XDG folders, the offscreen
// platform and UTC, then every listed QtTest class in turn.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace tramlo::test {

// Call before the QApplication exists: the environment must be in place before Qt reads it.
inline QTemporaryDir& isolateEnvironment()
{
    static QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const QByteArray dir = root + '/' + name;
        QDir().mkpath(QString::fromUtf8(dir));
        qputenv(name, dir);
    }
    const QByteArray runtime = root + "/runtime";
    QDir().mkpath(QString::fromUtf8(runtime));
    QFile::setPermissions(QString::fromUtf8(runtime),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Expected dates are written in UTC; a developer's own zone must not change a result. Tests
    // of local time switch the zone themselves.
    qputenv("TZ", "UTC");
    // Loopback test servers are reached directly, also where the system names a proxy.
    const QByteArray noProxy = qgetenv("no_proxy");
    qputenv("no_proxy", noProxy + (noProxy.isEmpty() ? "" : ",") + "127.0.0.1,localhost");
    return home;
}

template <typename... Tests>
int runTests(int argc, char** argv)
{
    isolateEnvironment();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TramloTest"));
    QApplication::setApplicationName(QStringLiteral("tramlo-feed-test"));
    int status = 0;
    auto run = [&](auto&& test) {
        status |= QTest::qExec(&test, argc, argv);
    };
    (run(Tests{}), ...);
    return status;
}

} // namespace tramlo::test

// TRAMLO_TEST_MAIN(ModelStoreTest, ModelLiveQueryTest)
#define TRAMLO_TEST_MAIN(...)                                                                      \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        return tramlo::test::runTests<__VA_ARGS__>(argc, argv);                                    \
    }
