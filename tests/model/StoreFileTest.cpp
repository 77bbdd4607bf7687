#include "StoreFileTest.h"

#include "StoreFixture.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tramlo;
using namespace tramlo::model;

void StoreFileTest::firstOpenCreatesFolderAndFile()
{
    const QString path = Store::defaultPath();
    QVERIFY(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    QVERIFY(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))); // never the user's data
    QVERIFY(!QFileInfo::exists(path));
    {
        StoreOpenResult result = Store::open(path);
        QVERIFY2(result.store, qPrintable(result.error));
        QVERIFY(result.keptAsidePath.isEmpty());
        QCOMPARE(result.store->filePath(), path);
        result.store->mainContext().insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
    }
    QVERIFY(QFileInfo(path).isFile());
    auto again = test::openStore(path);
    QVERIFY(again);
    QCOMPARE(again->mainContext().fetchFeeds().size(), 1u);
    again.reset();
    QFile::remove(path);
}

void StoreFileTest::storeInMemoryWorks()
{
    StoreOpenResult result = Store::openInMemory();
    QVERIFY2(result.store, qPrintable(result.error));
    QVERIFY(result.store->filePath().isEmpty());
    ModelContext& context = result.store->mainContext();
    context.insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
    QVERIFY(context.save());
    QCOMPARE(context.fetchFeeds().size(), 1u);
}
