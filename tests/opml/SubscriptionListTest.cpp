#include "SubscriptionListTest.h"

#include "model/Store.h"
#include "parsing/OPML.h"
#include "sync/SubscriptionList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>

using namespace Qt::StringLiterals;
using tramlo::model::FeedPtr;
using tramlo::model::Store;
using tramlo::sync::ImportSummary;
using tramlo::sync::SubscriptionList;

namespace {

std::unique_ptr<Store> openStore(const QString& path)
{
    auto opened = Store::open(path);
    if (!opened.store) {
        qWarning() << opened.error;
    }
    opened.store->mainContext().setAutosaveEnabled(false);
    return std::move(opened.store);
}

// "url|title|homePage" per stored feed, sorted.
QStringList urlsAndTitles(tramlo::model::ModelContext& context)
{
    QStringList lines;
    for (const FeedPtr& feed : context.fetchFeeds()) {
        lines << feed->url + u'|' + feed->title + u'|' + feed->homePage;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

QByteArray opml(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?><opml version=\"1.0\"><body>" + body + "</body></opml>";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void SubscriptionListTest::importStoresNewFeedsAndCountsTheRest()
{
    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    auto& context = store->mainContext();
    context.insert(tramlo::model::makeFeed(u"https://old.example/feed"_s, u"Old"_s));
    QVERIFY(context.save());

    const ImportSummary summary = SubscriptionList::importDocument(context, opml(R"(
        <outline text="Old, written without the scheme" xmlUrl="old.example/feed"/>
        <outline text="Old, with space" xmlUrl=" https://old.example/feed "/>
        <outline text="New" xmlUrl="https://new.example/rss" htmlUrl="https://new.example/"/>
        <outline text="Folder"><outline text="New again" xmlUrl="https://new.example/rss"/>
          <outline text="Second" xmlUrl="http://second.example/atom" htmlUrl="javascript:alert"/></outline>
        <outline text="Mail" xmlUrl="mailto:someone@example.com"/>
        <outline text="File" xmlUrl="file:///etc/passwd"/>
        <outline text="Blank" xmlUrl=""/>)"));

    QVERIFY2(summary.succeeded(), qPrintable(summary.errorMessage));
    QCOMPARE(summary.imported(), 2);
    QCOMPARE(summary.alreadySubscribed, 2);
    QCOMPARE(summary.repeated, 1);
    QCOMPARE(summary.notWebAddresses, 3);
    QCOMPARE(summary.importedFeeds[0]->url, u"https://new.example/rss"_s);
    QCOMPARE(summary.importedFeeds[1]->title, u"Second"_s);
    QCOMPARE(urlsAndTitles(context),
             QStringList({u"http://second.example/atom|Second|"_s, // not a web page: dropped
                          u"https://new.example/rss|New|https://new.example/"_s,
                          u"https://old.example/feed|Old|"_s}));
}

void SubscriptionListTest::summaryLine_data()
{
    QTest::addColumn<int>("imported");
    QTest::addColumn<int>("already");
    QTest::addColumn<int>("repeated");
    QTest::addColumn<int>("notWeb");
    QTest::addColumn<QString>("text");

    QTest::newRow("the usual") << 147 << 3 << 0 << 0
                               << u"Imported 147 feeds. 3 were already subscribed."_s;
    QTest::newRow("one of each")
        << 1 << 1 << 1 << 1
        << u"Imported 1 feed. 1 was already subscribed. 1 was named twice in the file. "
           "1 was not a web address."_s;
    QTest::newRow("nothing new") << 0 << 2 << 0 << 0
                                 << u"Imported 0 feeds. 2 were already subscribed."_s;
    QTest::newRow("several not web")
        << 5 << 0 << 2 << 3
        << u"Imported 5 feeds. 2 were named twice in the file. 3 were not web addresses."_s;
}

void SubscriptionListTest::summaryLine()
{
    QFETCH(int, imported);
    QFETCH(int, already);
    QFETCH(int, repeated);
    QFETCH(int, notWeb);
    QFETCH(QString, text);

    ImportSummary summary;
    for (int i = 0; i < imported; ++i) {
        summary.importedFeeds.push_back(tramlo::model::makeFeed(u"https://x.example/"_s, {}));
    }
    summary.alreadySubscribed = already;
    summary.repeated = repeated;
    summary.notWebAddresses = notWeb;
    QCOMPARE(summary.text(), text);
}

void SubscriptionListTest::aBrokenFileImportsNothing()
{
    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    auto& context = store->mainContext();

    // Valid outlines first, then the damage: none of them may arrive.
    const ImportSummary summary = SubscriptionList::importDocument(
        context,
        "<opml><body><outline xmlUrl=\"https://a.example/\"/><outline "
        "xmlUrl=\"https://b.example/\">"
        "</body></opml>");

    QVERIFY(!summary.succeeded());
    QVERIFY2(
        summary.text().startsWith(u"The file could not be imported: it is not well-formed XML"_s),
        qPrintable(summary.text()));
    QCOMPARE(summary.imported(), 0);
    QVERIFY(context.fetchFeeds().empty());
    QVERIFY(!context.hasChanges());
}

void SubscriptionListTest::importedFeedsAreOnDiskAfterOneSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.sqlite"_s);
    {
        auto store = openStore(path);
        const ImportSummary summary = SubscriptionList::importDocument(
            store->mainContext(),
            opml(
                R"(<outline text="A" xmlUrl="https://a.example/"/><outline text="B" xmlUrl="https://b.example/"/>)"));
        QCOMPARE(summary.imported(), 2);
        QVERIFY(!store->mainContext().hasChanges()); // saved by the import, not by closing
        // Dropped without the closing save: only what the import saved can be there.
    }
    auto reopened = openStore(path);
    QCOMPARE(urlsAndTitles(reopened->mainContext()),
             QStringList({u"https://a.example/|A|"_s, u"https://b.example/|B|"_s}));
}

void SubscriptionListTest::importFileNamesTheFileThatFailed_data()
{
    QTest::addColumn<QString>("name"); // in the temporary folder; "" names the folder itself
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing") << u"missing.opml"_s << QByteArray()
                             << u"Couldn't import %1: No such file or directory."_s;
    QTest::newRow("a folder") << QString() << QByteArray()
                              << u"Couldn't import %1: it is a folder."_s;
    QTest::newRow("a feed, not a list")
        << u"feed.xml"_s << QByteArray("<rss version=\"2.0\"><channel/></rss>")
        << u"Couldn't import %1: it is not an OPML file (its root element is <rss>)."_s;
    QTest::newRow("empty") << u"empty.opml"_s << QByteArray("")
                           << u"Couldn't import %1: the file is empty."_s;
}

void SubscriptionListTest::importFileNamesTheFileThatFailed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);

    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    const QString path = name.isEmpty() ? dir.path() : dir.filePath(name);
    if (!contents.isNull()) {
        QVERIFY(writeFile(path, contents));
    }

    const ImportSummary summary = SubscriptionList::importFile(store->mainContext(), path);

    QCOMPARE(summary.text(), message.arg(path));
    QVERIFY(store->mainContext().fetchFeeds().empty());
}

void SubscriptionListTest::exportThenImportIntoAnEmptyStoreGivesTheSameFeeds()
{
    QTemporaryDir dir;
    auto first = openStore(dir.filePath(u"first.sqlite"_s));
    for (const auto& [url, title, homePage] : std::vector<std::tuple<QString, QString, QString>>{
             {u"https://a.example/feed?x=1&y=2"_s, u"Ä & <b>"_s, u"https://a.example/?p=1&q=2"_s},
             {u"http://b.example/rss"_s, u"B — 日本語"_s, QString()},
             {u"https://c.example/"_s, u"https://c.example/"_s, u"https://c.example/home"_s}}) {
        tramlo::model::Feed feed;
        feed.id = QUuid::createUuid();
        feed.url = url;
        feed.title = title;
        feed.homePage = homePage;
        first->mainContext().insert(std::make_shared<const tramlo::model::Feed>(std::move(feed)));
    }
    QVERIFY(first->mainContext().save());
    const QString file = dir.filePath(u"feeds.opml"_s);
    QString error;
    QVERIFY2(SubscriptionList::exportFile(first->mainContext(), file, error), qPrintable(error));

    auto second = openStore(dir.filePath(u"second.sqlite"_s));
    const ImportSummary summary = SubscriptionList::importFile(second->mainContext(), file);

    QVERIFY2(summary.succeeded(), qPrintable(summary.errorMessage));
    QCOMPARE(summary.skipped(), 0);
    QCOMPARE(urlsAndTitles(second->mainContext()), urlsAndTitles(first->mainContext()));
}

void SubscriptionListTest::exportReplacesTheFileWhole()
{
    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    store->mainContext().insert(tramlo::model::makeFeed(u"https://a.example/"_s, u"A"_s));
    QVERIFY(store->mainContext().save());
    const QString file = dir.filePath(u"feeds.opml"_s);
    QVERIFY(writeFile(file, QByteArray(100'000, 'x'))); // longer than what replaces it

    QString error;
    QVERIFY(SubscriptionList::exportFile(store->mainContext(), file, error));

    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.startsWith("<?xml"));
    QVERIFY(!bytes.contains("xxx"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(u"feeds"_s),
             QStringList{u"feeds.opml"_s}); // no temporary file left behind
}

void SubscriptionListTest::exportToAFolderThatIsMissingFails()
{
    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    const QString file = dir.filePath(u"no/such/folder/feeds.opml"_s);

    QString error;
    QVERIFY(!SubscriptionList::exportFile(store->mainContext(), file, error));
    QVERIFY2(error.startsWith(u"Couldn't export to %1: "_s.arg(file)), qPrintable(error));
}

namespace {

// An exported document without its creation time, which two exports a second apart differ in.
QByteArray undated(QByteArray document)
{
    const qsizetype start = document.indexOf("<dateCreated>");
    const qsizetype end = document.indexOf("</dateCreated>");
    return start >= 0 && end > start ? document.remove(start, end - start) : document;
}

// What `path` is now: 'f' a regular file, 'p' a FIFO, 'c' a character device, 'l' a link, '-'.
char kindOf(const QString& path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return '-';
    }
    return S_ISREG(status.st_mode)    ? 'f'
           : S_ISFIFO(status.st_mode) ? 'p'
           : S_ISCHR(status.st_mode)  ? 'c'
           : S_ISLNK(status.st_mode)  ? 'l'
                                      : '?';
}

} // namespace

// A FIFO is written in place, never replaced by a file; one nobody reads fails at once.
void SubscriptionListTest::exportToAFIFOWritesThroughIt()
{
    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    store->mainContext().insert(tramlo::model::makeFeed(u"https://a.example/"_s, u"A"_s));
    QVERIFY(store->mainContext().save());
    const QString fifo = dir.filePath(u"pipe"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QString error;
    QVERIFY(!SubscriptionList::exportFile(store->mainContext(), fifo, error));
    QCOMPARE(error, u"Couldn't export to %1: nothing reads from it."_s.arg(fifo));
    QCOMPARE(kindOf(fifo), 'p');

    // A reader, open before the export; the document fits the pipe's buffer.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QVERIFY2(SubscriptionList::exportFile(store->mainContext(), fifo, error), qPrintable(error));
    QByteArray received(64 * 1024, '\0');
    const ssize_t got = ::read(reader, received.data(), received.size());
    ::close(reader);
    QVERIFY(got > 0);
    received.truncate(got);
    QCOMPARE(undated(received), undated(SubscriptionList::exportDocument(store->mainContext())));
    QCOMPARE(kindOf(fifo), 'p');
}

// Device nodes made here, never the system's own: a broken build would replace them. /dev/full
// (1, 7) refuses every write with ENOSPC, /dev/null (1, 3) takes all; a block device is refused.
void SubscriptionListTest::exportToADeviceWritesInPlaceOrFails_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("error"); // empty: the export succeeds

    QTest::newRow("a copy of /dev/full: the failed write is a failure")
        << int(S_IFCHR) << 1 << 7 << u"No space left on device"_s;
    QTest::newRow("a copy of /dev/null") << int(S_IFCHR) << 1 << 3 << QString();
    QTest::newRow("a block device is refused")
        << int(S_IFBLK) << 0 << 0 << u"it is neither a file nor a device that can be written to"_s;
}

void SubscriptionListTest::exportToADeviceWritesInPlaceOrFails()
{
    QFETCH(int, type);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, error);

    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    store->mainContext().insert(tramlo::model::makeFeed(u"https://a.example/"_s, u"A"_s));
    QVERIFY(store->mainContext().save());
    const QString node = dir.filePath(u"device"_s);
    if (::mknod(QFile::encodeName(node).constData(), mode_t(type) | 0666, makedev(major, minor)) !=
        0) {
        QSKIP(qPrintable(u"mknod is not permitted here (%1): the device rows need root"_s.arg(
            QString::fromLocal8Bit(std::strerror(errno)))));
    }
    struct stat before = {};
    QCOMPARE(::lstat(QFile::encodeName(node).constData(), &before), 0);

    QString why;
    const bool written = SubscriptionList::exportFile(store->mainContext(), node, why);

    QCOMPARE(written, error.isEmpty());
    if (!written) {
        QCOMPARE(why, u"Couldn't export to %1: %2."_s.arg(node, error));
    }
    struct stat after = {};
    QCOMPARE(::lstat(QFile::encodeName(node).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode); // the node itself, as it was
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
}

// A symbolic link keeps pointing where it did; the file it points to gets the document.
void SubscriptionListTest::exportThroughASymbolicLinkReplacesItsTarget()
{
    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    store->mainContext().insert(tramlo::model::makeFeed(u"https://a.example/"_s, u"A"_s));
    QVERIFY(store->mainContext().save());
    const QString target = dir.filePath(u"real.opml"_s);
    const QString link = dir.filePath(u"link.opml"_s);
    QVERIFY(writeFile(target, "old"));
    QVERIFY(QFile::link(target, link));

    QString error;
    QVERIFY2(SubscriptionList::exportFile(store->mainContext(), link, error), qPrintable(error));

    QCOMPARE(kindOf(link), 'l');
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(undated(written.readAll()),
             undated(SubscriptionList::exportDocument(store->mainContext())));
}

// The first level of folders is kept (deeper ones fold into it), feeds outside folders stay at
// the top, names are plain text with their "&", an existing folder of the same name is joined;
// the export writes the folders back with the person's own titles.
void SubscriptionListTest::foldersSurviveImportAndExport()
{
    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    auto& context = store->mainContext();
    const QUuid existing = context.addFolder(u"Tech"_s);
    QVERIFY(context.save());

    const ImportSummary summary = SubscriptionList::importDocument(context, opml(R"(
        <outline text="Top" xmlUrl="https://top.example/feed"/>
        <outline text="News &amp; Views" title="ignored: text comes first">
          <outline text="Daily" xmlUrl="https://daily.example/feed"/>
          <outline text="Deeper"><outline text="Deep" xmlUrl="https://deep.example/feed"/></outline>
        </outline>
        <outline title="Tech"><outline text="Gadgets" xmlUrl="https://gadgets.example/feed"/></outline>
        <outline text="After" xmlUrl="https://after.example/feed"/>)"));
    QVERIFY2(summary.succeeded(), qPrintable(summary.errorMessage));
    QCOMPARE(summary.imported(), 5);

    const std::vector<tramlo::model::Folder> folders = context.folders();
    QCOMPARE(folders.size(), 2u);
    QCOMPARE(folders[0].id, existing);
    QCOMPARE(folders[1].title, u"News & Views"_s);
    const auto folderOf = [&](const QString& url) {
        for (const FeedPtr& feed : context.fetchFeeds()) {
            if (feed->url == url) {
                return feed->folderID;
            }
        }
        return QUuid::createUuid(); // no such feed: matches no folder
    };
    QCOMPARE(folderOf(u"https://top.example/feed"_s), QUuid());
    QCOMPARE(folderOf(u"https://after.example/feed"_s), QUuid());
    QCOMPARE(folderOf(u"https://daily.example/feed"_s), folders[1].id);
    QCOMPARE(folderOf(u"https://deep.example/feed"_s), folders[1].id);
    QCOMPARE(folderOf(u"https://gadgets.example/feed"_s), existing);

    // A renamed feed is exported by its new title.
    for (const FeedPtr& feed : context.fetchFeeds()) {
        if (feed->url == u"https://daily.example/feed"_s) {
            context.update(feed, [](tramlo::model::Feed& changed) {
                changed.userTitle = u"My <daily> & more"_s;
            });
        }
    }
    QVERIFY(context.save());
    const QByteArray written = SubscriptionList::exportDocument(context);
    const tramlo::parsing::OPMLReadResult read = tramlo::parsing::readOPML(written);
    QVERIFY(read.succeeded());
    QStringList lines;
    for (const tramlo::parsing::OPMLFeed& feed : read.feeds) {
        lines << feed.folder + u'|' + feed.title;
    }
    QCOMPARE(lines,
             (QStringList{u"Tech|Gadgets"_s,
                          u"News & Views|Deep"_s,
                          u"News & Views|My <daily> & more"_s,
                          u"|After"_s,
                          u"|Top"_s}));

    // Into an empty store: the same folders, the same feeds in them.
    QTemporaryDir other;
    auto copy = openStore(other.filePath(u"store.sqlite"_s));
    QVERIFY(SubscriptionList::importDocument(copy->mainContext(), written).succeeded());
    QCOMPARE(copy->mainContext().folders().size(), 2u);
    QCOMPARE(copy->mainContext().folders()[1].title, u"News & Views"_s);
}

// A file that holds a password is created readable by its owner alone, also where it replaces
// a file others could read; one without keeps the usual mode.
void SubscriptionListTest::exportHoldingPasswordsIsTheOwnersAlone_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("existingMode"); // -1: no file there yet
    QTest::addColumn<int>("expectedMode");

    const int usual = 0666 & ~int(::umask(0)); // umask() sets too: put it back at once
    ::umask(mode_t(0666 & ~usual));
    QTest::newRow("a password, a new file") << u"https://alice:secret@a.example/"_s << -1 << 0600;
    QTest::newRow("a password, replacing a 0644 file")
        << u"https://alice:secret@a.example/"_s << 0644 << 0600;
    QTest::newRow("no password, a new file") << u"https://alice@a.example/"_s << -1 << usual;
    QTest::newRow("no password, replacing a 0640 file") << u"https://a.example/"_s << 0640 << 0640;
}

void SubscriptionListTest::exportHoldingPasswordsIsTheOwnersAlone()
{
    QFETCH(QString, address);
    QFETCH(int, existingMode);
    QFETCH(int, expectedMode);

    QTemporaryDir dir;
    auto store = openStore(dir.filePath(u"store.sqlite"_s));
    store->mainContext().insert(tramlo::model::makeFeed(address, u"A"_s));
    QVERIFY(store->mainContext().save());
    const QString file = dir.filePath(u"feeds.opml"_s);
    if (existingMode >= 0) {
        QVERIFY(writeFile(file, "old"));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(existingMode)), 0);
    }

    QString error;
    QVERIFY2(SubscriptionList::exportFile(store->mainContext(), file, error), qPrintable(error));

    struct stat written = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &written), 0);
    QCOMPARE(int(written.st_mode & 0777), expectedMode);
    QFile read(file);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(undated(read.readAll()),
             undated(SubscriptionList::exportDocument(store->mainContext())));
    QCOMPARE(QDir(dir.path()).entryList({u"feeds.opml*"_s}, QDir::Files | QDir::Hidden),
             QStringList{u"feeds.opml"_s}); // no temporary file left behind
}
