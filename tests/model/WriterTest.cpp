/*
 * Tests how the store's background saving behaves while a batch of changes is still on its way to
 * the file. A case usually builds a small saved store, changes it, hands the changes over with the
 * writer held, and changes it again before letting the writer go. What the context shows is
 * written out as sorted lines of text, so one snapshot can be compared before the commit, after it
 * and after reopening. A second, raw connection to the same file tells what is really committed.
 * The writer has to be held before the save is requested, and the store closed before it is
 * reopened.
 */
#include "WriterTest.h"

#include "StoreFixture.h"

#include "model/ModelContext.h"
#include "model/SyncLedger.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>

using namespace tramlo;
using namespace tramlo::model;

namespace {

// Two saved feeds "A" and "B" of three unread posts each ("A0" ...), and what a case does to them.
struct Fixture
{
    explicit Fixture(const QString& path)
        : store(test::openStore(path))
    {
        ModelContext& c = context();
        // With autosave off, a batch leaves only when the case asks for it, so the case decides
        // which changes share one.
        c.setAutosaveEnabled(false);
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
            const FeedPtr feed = makeFeed(QStringLiteral("https://%1.example/").arg(name), name);
            c.insert(feed);
            for (int i = 0; i < 3; ++i) {
                c.insert(makePost(feed->id, name + QString::number(i), {}, {}, {}, i));
            }
        }
        // Saved before the case starts, so that its changes meet rows already in the file and the
        // first batch holds nothing of this setup.
        c.save();
        held = post(u"A0"_qs);
    }

    ModelContext& context() { return store->mainContext(); }

    // Searches what the context fetches, pending changes included, and gives null when no title
    // matches. The steps use the result unchecked, so they must name records that still exist.
    FeedPtr feed(const QString& title)
    {
        for (const FeedPtr& feed : context().fetchFeeds()) {
            if (feed->title == title) {
                return feed;
            }
        }
        return nullptr;
    }

    PostPtr post(const QString& title)
    {
        for (const PostPtr& post : context().fetchPosts()) {
            if (post->title == title) {
                return post;
            }
        }
        return nullptr;
    }

    // The post stays a pending insert until the case saves. The feed must exist, since its id is
    // read here.
    PostPtr added(const QString& feedTitle, const QString& title)
    {
        PostPtr post = makePost(feed(feedTitle)->id, title, {}, {}, {}, 9);
        context().insert(post);
        return post;
    }

    std::unique_ptr<Store> store;
    PostPtr held; // A0, held by the case throughout, as a list would
};

using Step = std::function<void(Fixture&)>;

// Everything a person could see of the store, in words, to compare whole.
QStringList seen(ModelContext& context)
{
    QStringList lines;
    std::map<QUuid, QString> feedTitles;
    for (const FeedPtr& feed : context.fetchFeeds()) {
        feedTitles[feed->id] = feed->title;
    }
    // Read with value(), a feed missing from these hashes counts as 0, the same as one listed with
    // 0.
    const QHash<QUuid, int> unread = context.unreadCounts();
    const QHash<QUuid, int> starred = context.starredCounts();
    for (const auto& [id, title] : feedTitles) {
        lines << QStringLiteral("feed %1: %2 unread, %3 starred")
                     .arg(title)
                     .arg(unread.value(id))
                     .arg(starred.value(id));
    }
    for (const PostPtr& post : context.fetchPosts()) {
        // A post with no content shows "-", which keeps it apart from one whose content is an
        // empty text.
        const std::optional<PostContent> content = context.content(post->id);
        lines << QStringLiteral("post %1 in %2: %3%4 %5")
                     .arg(post->title,
                          feedTitles.contains(post->feedID) ? feedTitles[post->feedID]
                                                            : QStringLiteral("?"),
                          post->isRead ? QStringLiteral("read") : QStringLiteral("unread"),
                          post->isStarred ? QStringLiteral(", starred") : QString(),
                          content ? content->contentHTML : QStringLiteral("-"));
    }
    for (const PostPtr& post : context.fetchUnreadPosts()) {
        lines << QStringLiteral("unread list: ") + post->title;
    }
    for (const PostPtr& post : context.fetchStarredPosts()) {
        lines << QStringLiteral("starred list: ") + post->title;
    }
    for (const Folder& folder : context.folders()) {
        lines << QStringLiteral("folder ") + folder.title;
    }
    // Fetch order and the random ids drop out of the comparison here, while a record given twice
    // still shows as two lines.
    lines.sort();
    return lines;
}

// The counts agree with the records the fetches give.
bool countsAgree(ModelContext& context)
{
    QHash<QUuid, int> unread;
    QHash<QUuid, int> starred;
    for (const PostPtr& post : context.fetchPosts()) {
        // Adding 0 still creates an entry: with all of A read, this gives A 0 and B 3, while the
        // kept counts are expected to list B alone. Hence the zeros are removed below.
        unread[post->feedID] += post->isRead ? 0 : 1;
        starred[post->feedID] += post->isStarred ? 1 : 0;
    }
    const auto nonZero = [](QHash<QUuid, int> counts) {
        erase_if(counts, [](const auto& entry) { return entry.value() == 0; });
        return counts;
    };
    const bool agree =
        nonZero(unread) == context.unreadCounts() && nonZero(starred) == context.starredCounts();
    if (!agree) {
        // The two sets are printed for the log; as init() turns warnings into failures, this alone
        // fails the case too.
        qWarning() << "counted" << unread << starred << "kept" << context.unreadCounts()
                   << context.starredCounts();
    }
    return agree;
}

PostContent contentWith(const QString& html)
{
    return {.contentHTML = html, .contentBase = {}, .author = {}, .enclosures = {}};
}

} // namespace

void WriterTest::init()
{
    // Qt Test forgets this pattern when a test function ends, so it is set again before each one.
    // A warning a case expects has to be announced with ignoreMessage.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void WriterTest::changesDuringAHeldBatchAreSeenOnceAndSavedNext_data()
{
    // A row is a pair of steps run on a fresh fixture: the first fills the batch, the second
    // changes the same records before that batch is confirmed.
    QTest::addColumn<Step>("handedOver"); // changes of the batch held in flight
    QTest::addColumn<Step>("meanwhile");  // changes made while it is

    // A0 goes out as read and is unread again by the end, and A1 is read, so A must show 2 unread
    // at every stage.
    QTest::newRow("read mark changed again")
        << Step([](Fixture& f) { f.context().setRead(f.post(u"A0"_qs), true); })
        << Step([](Fixture& f) {
               f.context().setRead(f.post(u"A0"_qs), false);
               f.context().setRead(f.post(u"A1"_qs), true);
           });
    // N is not in the file yet when it changes, but its insert is already handed over, so the
    // changes must reach the row afterwards.
    QTest::newRow("insert changed")
        << Step([](Fixture& f) { f.added(u"A"_qs, u"N"_qs); }) << Step([](Fixture& f) {
               f.context().setRead(f.post(u"N"_qs), true);
               f.context().setStarred(f.post(u"N"_qs), true);
               f.context().update(f.post(u"N"_qs), [](Post& p) { p.link = u"https://n/"_qs; });
           });
    // The held batch will still write N, so forgetting the insert is not enough: the row has to be
    // deleted by a later save.
    QTest::newRow("insert removed")
        << Step([](Fixture& f) { f.added(u"A"_qs, u"N"_qs); })
        << Step([](Fixture& f) { f.context().remove(f.post(u"N"_qs)); });
    QTest::newRow("insert removed and inserted again")
        << Step([](Fixture& f) { f.added(u"A"_qs, u"N"_qs); }) << Step([](Fixture& f) {
               const PostPtr post = f.post(u"N"_qs);
               f.context().remove(post);
               f.context().insert(post);
           });
    // Uses the held pointer because a removed post can no longer be looked up by title.
    QTest::newRow("deletion taken back") << Step([](Fixture& f) { f.context().remove(f.held); })
                                         << Step([](Fixture& f) { f.context().insert(f.held); });
    QTest::newRow("updated, then deleted")
        << Step([](Fixture& f) { f.context().setStarred(f.post(u"A1"_qs), true); })
        << Step([](Fixture& f) { f.context().remove(f.post(u"A1"_qs)); });
    // N exists only in the held batch when the whole feed is marked, and A2 is then set apart from
    // that mark.
    QTest::newRow("feed marked while in flight") << Step([](Fixture& f) {
        f.context().setRead(f.post(u"A0"_qs), true);
        f.added(u"A"_qs, u"N"_qs);
    }) << Step([](Fixture& f) {
        f.context().setAllRead(f.feed(u"A"_qs)->id, true);
        f.context().setRead(f.post(u"A2"_qs), false);
    });
    // The reverse order: the mark on the whole feed is in flight, and a later change to one post
    // must win over it.
    QTest::newRow("feed marked in the batch, a post after")
        << Step([](Fixture& f) { f.context().setAllRead(f.feed(u"A"_qs)->id, true); })
        << Step([](Fixture& f) { f.context().setRead(f.post(u"A1"_qs), false); });
    // The counts must follow the post: A keeps 2 unread, and B stays at 3 because A0 arrives there
    // already read.
    QTest::newRow("moved to another feed")
        << Step([](Fixture& f) { f.context().setRead(f.post(u"A0"_qs), true); })
        << Step([](Fixture& f) {
               const QUuid to = f.feed(u"B"_qs)->id;
               f.context().update(f.post(u"A0"_qs), [to](Post& p) { p.feedID = to; });
           });
    // A0 gets content and is deleted in one batch, which must leave no content row without a post.
    // A1 has its content replaced while the first text is in flight.
    QTest::newRow("content of a post deleted in the same batch") << Step([](Fixture& f) {
        f.context().setContent(f.post(u"A0"_qs)->id, contentWith(u"gone"_qs));
        f.context().remove(f.post(u"A0"_qs));
        f.context().setContent(f.post(u"A1"_qs)->id, contentWith(u"first"_qs));
    }) << Step([](Fixture& f) {
        f.context().setContent(f.post(u"A1"_qs)->id, contentWith(u"second"_qs));
    });
    QTest::newRow("feed renamed, folder renamed") << Step([](Fixture& f) {
        f.context().update(f.feed(u"B"_qs), [](Feed& feed) { feed.userTitle = u"b"_qs; });
        f.context().addFolder(u"first"_qs);
    }) << Step([](Fixture& f) {
        f.context().update(f.feed(u"B"_qs), [](Feed& feed) { feed.userTitle = u"bb"_qs; });
        f.context().renameFolder(f.context().folders().front().id, u"second"_qs);
    });
}

// Takes one snapshot while the batch is held and expects the same one after the commit, after the
// confirmation, after the next batch and after reopening.
void WriterTest::changesDuringAHeldBatchAreSeenOnceAndSavedNext()
{
    QFETCH(Step, handedOver);
    QFETCH(Step, meanwhile);
    QTemporaryDir dir;
    Fixture f(test::storePath(dir));
    QVERIFY(f.store);
    test::RawDatabase file(test::storePath(dir));
    // Adds up the title lengths: 12 for the six titles of two letters. Writing N would make it 13,
    // deleting A0 would make it 10.
    const qint64 rowsBefore = file.integer("SELECT total(length(title)) FROM Post");

    handedOver(f);
    // Held before the save is requested; otherwise the batch could be committed before the second
    // step runs.
    f.store->setWritesHeld(true);
    f.context().saveInBackground();
    QVERIFY(f.context().isSaving());
    meanwhile(f);
    const QStringList whileHeld = seen(f.context());
    QVERIFY(countsAgree(f.context()));
    QCOMPARE(file.integer("SELECT total(length(title)) FROM Post"), rowsBefore); // still held

    // Committed, and its confirmation not yet taken in (no event is processed here): reads still
    // see each change once.
    const qint64 version = file.integer("PRAGMA data_version");
    // The version is read before this release, since SQLite changes it for a connection only when
    // another one commits. Read afterwards, it could already include the commit, and the loop
    // below would never end.
    f.store->setWritesHeld(false);
    while (file.integer("PRAGMA data_version") == version) {
        QThread::yieldCurrentThread();
    }
    QVERIFY(f.context().isSaving());
    QCOMPARE(seen(f.context()), whileHeld);
    QVERIFY(countsAgree(f.context()));
    // This waits by processing events, which lets the confirmation in.
    QTRY_VERIFY(!f.context().isSaving());
    QCOMPARE(seen(f.context()), whileHeld); // the confirmation changes nothing anyone sees
    QVERIFY(countsAgree(f.context()));

    if (f.context().hasChanges()) {
        f.context().saveInBackground(); // what changed meanwhile goes in the next batch
        QTRY_VERIFY(!f.context().hasChanges());
    }
    QCOMPARE(seen(f.context()), whileHeld);
    // Closed first, so that the records compared below come from the file and not from this
    // context's memory.
    f.store.reset();
    auto reopened = test::openStore(test::storePath(dir));
    QVERIFY(reopened);
    QCOMPARE(seen(reopened->mainContext()), whileHeld);
    QVERIFY(countsAgree(reopened->mainContext()));
    QCOMPARE(
        file.integer("SELECT count(*) FROM PostContent WHERE postID NOT IN (SELECT id FROM Post)"),
        0);
    QCOMPARE(file.integer(test::countsOffInTheFile), 0);
}

void WriterTest::batchesCommitInTheOrderTheyWereHandedOver()
{
    QTemporaryDir dir;
    Fixture f(test::storePath(dir));
    QVERIFY(f.store);
    const FeedPtr feed = f.feed(u"A"_qs);
    f.store->setWritesHeld(true);
    f.context().update(feed, [](Feed& record) { record.userTitle = u"first"_qs; });
    f.context().saveInBackground();
    f.context().update(feed, [](Feed& record) { record.userTitle = u"second"_qs; });
    f.context().saveInBackground(); // follows the first, once it is confirmed
    // C is inserted after the last save request and autosave is off, so it must go out with the
    // request still waiting behind the first batch.
    const FeedPtr added = makeFeed(u"https://c.example/"_qs, u"C"_qs);
    f.context().insert(added);
    QSignalSpy committed(&f.context(), &ModelContext::feedsChanged);
    f.store->setWritesHeld(false);
    QTRY_VERIFY(!f.context().hasChanges());

    test::RawDatabase file(test::storePath(dir));
    QCOMPARE(file.integer("SELECT count(*) FROM Feed WHERE userTitle = 'second'"), 1);
    // A and B from the fixture, and C.
    QCOMPARE(file.integer("SELECT count(*) FROM Feed"), 3);
    // The deletion and the new insert of one record go into separate batches. Run in the wrong
    // order they would leave 2 feeds, not 3.
    f.context().remove(added);
    f.context().saveInBackground();
    f.context().insert(added); // in the next batch, after the deletion
    f.context().saveInBackground();
    QTRY_VERIFY(!f.context().hasChanges());
    QCOMPARE(file.integer("SELECT count(*) FROM Feed"), 3);
}

void WriterTest::failedBatchKeepsEverythingPending()
{
    QTemporaryDir dir;
    Fixture f(test::storePath(dir));
    QVERIFY(f.store);
    QSignalSpy failures(&f.context(), &ModelContext::saveFailed);
    QSignalSpy recoveries(&f.context(), &ModelContext::saveRecovered);
    // Another connection holds the write lock, as the sqlite3 shell might.
    test::RawDatabase other(test::storePath(dir));
    // BEGIN IMMEDIATE takes the write lock at once, although this connection writes nothing.
    QVERIFY(other.execute("BEGIN IMMEDIATE"));
    f.context().setRead(f.post(u"A0"_qs), true);
    f.added(u"B"_qs, u"N"_qs);
    const QStringList before = seen(f.context());
    // Announced before the save, because init() makes other warnings fail the case. The case also
    // fails if this message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^save failed: ")));
    f.context().saveInBackground();
    f.context().setStarred(f.post(u"B1"_qs), true); // while the writer waits for the lock
    const QStringList meanwhile = seen(f.context());
    QVERIFY(before != meanwhile);
    // The failure is reported only after the writer gives up on the lock, so this allows 20
    // seconds instead of the usual five.
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 20000);
    QCOMPARE(failures.first().first().toString(), u"another program is using the store"_qs);
    QVERIFY(f.context().hasChanges());
    QCOMPARE(seen(f.context()), meanwhile);
    QVERIFY(countsAgree(f.context()));
    // N is not among the rows, so nothing of the failed batch reached the file.
    QCOMPARE(other.integer("SELECT count(*) FROM Post"), 6);

    QVERIFY(other.execute("ROLLBACK"));
    // One save now writes both the failed batch and the star set during the wait: 7 posts with N,
    // one read (A0) and one starred (B1).
    QVERIFY(f.context().save());
    QCOMPARE(recoveries.count(), 1);
    QCOMPARE(other.integer("SELECT count(*) FROM Post"), 7);
    QCOMPARE(other.integer("SELECT count(*) FROM Post WHERE isRead = 1"), 1);
    QCOMPARE(other.integer("SELECT count(*) FROM Post WHERE isStarred = 1"), 1);
}

void WriterTest::closingWithABatchInFlightSavesEverything()
{
    QTemporaryDir dir;
    QStringList expected;
    {
        Fixture f(test::storePath(dir));
        QVERIFY(f.store);
        f.store->setWritesHeld(true);
        f.context().setRead(f.post(u"A0"_qs), true);
        f.context().saveInBackground();
        // This mark and N below come after the hand-over, so they belong to no batch and only
        // closing can save them.
        f.context().setRead(f.post(u"B0"_qs), true);
        f.added(u"A"_qs, u"N"_qs);
        expected = seen(f.context());
        f.store->setWritesHeld(false);
        f.store.reset(); // the batch may still be in flight: closing waits for it, then saves
    }
    auto reopened = test::openStore(test::storePath(dir));
    QVERIFY(reopened);
    QCOMPARE(seen(reopened->mainContext()), expected);
}

void WriterTest::closingAfterADeletionTakenBackInFlightKeepsTheRecord()
{
    QTemporaryDir dir;
    QStringList expected;
    {
        Fixture f(test::storePath(dir));
        QVERIFY(f.store);
        const PostPtr post = f.post(u"A0"_qs);
        f.store->setWritesHeld(true);
        // A failed check returns from the function, and closing waits for the batch, so a writer
        // still held would block it. Declared after the fixture, the guard runs before the store
        // is closed.
        auto release = qScopeGuard([&f] { f.store->setWritesHeld(false); }); // also on a failure
        f.context().remove(post);
        f.context().saveInBackground(); // the row goes out with this batch
        f.context().insert(post);       // taken back: nothing is pending, yet the row must return
        expected = seen(f.context());
        // The text "post A0 " matches the line of the post itself and not its entry in the unread
        // list.
        QVERIFY(expected.filter(u"post A0 "_qs).size() == 1);
        QVERIFY(f.context().hasChanges());
        // Dismissed because the store pointer is null after the reset below, and the guard would
        // use it when the scope ends.
        release.dismiss();
        f.store->setWritesHeld(false);
        f.store.reset();
    }
    auto reopened = test::openStore(test::storePath(dir));
    QVERIFY(reopened);
    QCOMPARE(seen(reopened->mainContext()), expected);
}

void WriterTest::syncLedgerWritesFollowTheChangesBeforeThem()
{
    QTemporaryDir dir;
    Fixture f(test::storePath(dir));
    QVERIFY(f.store);
    const PostPtr post = f.post(u"A0"_qs);
    // The entry key and the server feed are in place before the read mark, so the single outbox
    // entry expected below comes from that mark.
    f.context().update(post, [](Post& p) { p.entryKey = SyncLedger::entryKeyFor(7); });
    f.context().save();
    SyncLedger ledger(*f.store);
    QVERIFY(ledger.setServerFeed(post->feedID, 1));
    f.context().setRead(post, true);
    f.context().saveInBackground(); // its transaction fills the outbox
    QVERIFY(f.context().isSaving());
    // Read after the batch: the ledger waits for it, and sees what its trigger wrote.
    QCOMPARE(ledger.outbox().size(), 1u);
    // No event was processed in between: reading the outbox itself waited for the batch and took
    // in its confirmation.
    QVERIFY(!f.context().isSaving());
    f.context().setRead(post, false);
    f.context().saveInBackground();
    // Written after the batch: the change of the batch is dropped with the rest.
    QVERIFY(ledger.clearOutbox());
    // The two read marks took sequence numbers 1 and 2, and the last number survives the clearing.
    // Had the clearing run before the second batch, that entry would still be in the outbox.
    QCOMPARE(ledger.lastOutboxSequence(), 2);
    QVERIFY(ledger.outbox().empty());
    QVERIFY(!f.context().hasChanges());
}
