#include "MergeTest.h"

#include "StoreFixture.h"

#include "model/ModelContext.h"
#include "model/PostHistory.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace tramlo;
using namespace tramlo::model;

namespace {

using Incoming = ModelContext::IncomingPost;
using Outcome = ModelContext::MergeOutcome;

// "key|title" or "key|title|link"; the link defaults to one made from the key.
Incoming entry(const QString& text)
{
    const QStringList parts = text.split(u'|');
    const QString key = parts.value(0);
    return Incoming{.entryKey = key,
                    .title = parts.value(1),
                    .link =
                        parts.size() > 2 ? parts[2] : QStringLiteral("https://a.example/") + key,
                    .publicationDate = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC),
                    .postDescription = QStringLiteral("text of ") + key,
                    .content = std::nullopt};
}

std::vector<Incoming> entries(const QStringList& texts)
{
    std::vector<Incoming> result;
    for (const QString& text : texts) {
        result.push_back(entry(text));
    }
    return result;
}

std::vector<PostPtr> inOrder(std::vector<PostPtr> posts)
{
    std::sort(posts.begin(), posts.end(), [](const PostPtr& a, const PostPtr& b) {
        return a->orderIndex < b->orderIndex;
    });
    return posts;
}

QByteArray fileBytes(const QString& path)
{
    QByteArray bytes;
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll();
        }
    }
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

void MergeTest::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void MergeTest::mergeKeepsPostsWhoseEntriesStay_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("incoming");
    QTest::addColumn<bool>("isDocumentWhole");
    QTest::addColumn<QStringList>("shown");   // key|title in orderIndex order
    QTest::addColumn<QList<int>>("keptFrom"); // per shown post: the stored post it is, or -1
    QTest::addColumn<Outcome>("outcome");

    const QStringList abc{u"a|A"_qs, u"b|B"_qs, u"c|C"_qs};
    QTest::newRow("the same document")
        << abc << abc << true << abc << QList<int>{0, 1, 2} << Outcome{.unchanged = 3};
    QTest::newRow("an entry edited")
        << abc << QStringList{u"a|A"_qs, u"b|B again"_qs, u"c|C"_qs} << true
        << QStringList{u"a|A"_qs, u"b|B again"_qs, u"c|C"_qs} << QList<int>{0, 1, 2}
        << Outcome{.changed = 1, .unchanged = 2};
    QTest::newRow("an entry added on top")
        << abc << QStringList{u"n|N"_qs, u"a|A"_qs, u"b|B"_qs, u"c|C"_qs} << true
        << QStringList{u"n|N"_qs, u"a|A"_qs, u"b|B"_qs, u"c|C"_qs} << QList<int>{-1, 0, 1, 2}
        << Outcome{.added = 1, .changed = 3};
    QTest::newRow("an unread one left: kept behind the document")
        << abc << QStringList{u"a|A"_qs, u"c|C"_qs} << true
        << QStringList{u"a|A"_qs, u"c|C"_qs, u"b|B"_qs} << QList<int>{0, 2, 1}
        << Outcome{.changed = 2, .unchanged = 1};
    QTest::newRow("one gone, kept behind the document")
        << abc << QStringList{u"c|C"_qs, u"a|A"_qs} << false
        << QStringList{u"c|C"_qs, u"a|A"_qs, u"b|B"_qs} << QList<int>{2, 0, 1}
        << Outcome{.changed = 3};
    QTest::newRow("a key twice in the document: the first takes the post")
        << abc << QStringList{u"a|A"_qs, u"a|A copy"_qs, u"b|B"_qs, u"c|C"_qs} << true
        << QStringList{u"a|A"_qs, u"a|A copy"_qs, u"b|B"_qs, u"c|C"_qs} << QList<int>{0, -1, 1, 2}
        << Outcome{.added = 1, .changed = 2, .unchanged = 1};
    QTest::newRow("a key twice, stored twice: each keeps its post")
        << QStringList{u"a|A"_qs, u"a|A copy"_qs} << QStringList{u"a|A"_qs, u"a|A copy"_qs} << true
        << QStringList{u"a|A"_qs, u"a|A copy"_qs} << QList<int>{0, 1} << Outcome{.unchanged = 2};
    QTest::newRow("all new, the old ones kept")
        << abc << QStringList{u"x|X"_qs} << true
        << QStringList{u"x|X"_qs, u"a|A"_qs, u"b|B"_qs, u"c|C"_qs} << QList<int>{-1, 0, 1, 2}
        << Outcome{.added = 1, .changed = 3};
    QTest::newRow("a post stored without a key is found by its link")
        << QStringList{u"|Old|https://a.example/x"_qs} << QStringList{u"x|Old"_qs} << true
        << QStringList{u"x|Old"_qs} << QList<int>{0} << Outcome{.changed = 1};
}

void MergeTest::mergeKeepsPostsWhoseEntriesStay()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, incoming);
    QFETCH(bool, isDocumentWhole);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, keptFrom);
    QFETCH(Outcome, outcome);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    std::vector<Post> before;
    {
        auto store = test::openStore(path);
        QVERIFY(store);
        ModelContext& context = store->mainContext();
        context.insert(feed);
        context.mergePosts(feed->id, entries(stored));
        const std::vector<PostPtr> posts = inOrder(context.fetchPosts(feed->id));
        context.setRead(posts.front(), true);
        QVERIFY(context.save());
        for (const PostPtr& post : posts) {
            before.push_back(*post);
        }
    }
    // Read again from the file: read state and first sighting must come through a restart.
    auto store = test::openStore(path);
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const QByteArray bytesBefore = fileBytes(path);
    const QDateTime mergedAt = QDateTime::currentDateTimeUtc();

    const Outcome got = context.mergePosts(feed->id, entries(incoming), isDocumentWhole);
    QCOMPARE(got.added, outcome.added);
    QCOMPARE(got.changed, outcome.changed);
    QCOMPARE(got.removed, outcome.removed);
    QCOMPARE(got.unchanged, outcome.unchanged);
    const bool writesNothing = outcome.added + outcome.changed + outcome.removed == 0;
    QCOMPARE(context.hasChanges(), !writesNothing);
    QVERIFY(context.save());
    if (writesNothing) {
        QCOMPARE(fileBytes(path), bytesBefore);
    }

    store.reset();
    store = test::openStore(path);
    QVERIFY(store);
    const std::vector<PostPtr> after = inOrder(store->mainContext().fetchPosts(feed->id));
    QCOMPARE(after.size(), static_cast<std::size_t>(shown.size()));
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Post& post = *after[i];
        const Incoming expected = entry(shown[static_cast<qsizetype>(i)]);
        // The document's entries 0, 1, 2 ...; posts kept beyond it after them, in order.
        if (i < static_cast<std::size_t>(incoming.size())) {
            QCOMPARE(post.orderIndex, static_cast<std::int64_t>(i));
        } else {
            QVERIFY(post.orderIndex > after[i - 1]->orderIndex);
        }
        QCOMPARE(post.entryKey, expected.entryKey);
        QCOMPARE(post.title, expected.title);
        QCOMPARE(post.publicationDate, expected.publicationDate);
        const int from = keptFrom[static_cast<qsizetype>(i)];
        if (from >= 0) {
            const Post& old = before[static_cast<std::size_t>(from)];
            QCOMPARE(post.id, old.id);
            QCOMPARE(post.isRead, old.isRead);
            QCOMPARE(post.firstSeen, old.firstSeen);
        } else {
            QVERIFY(std::none_of(
                before.begin(), before.end(), [&](const Post& old) { return old.id == post.id; }));
            QVERIFY(!post.isRead);
            QVERIFY(post.firstSeen >= mergedAt.addMSecs(-1));
        }
    }
}

void MergeTest::mergeLeavesOtherFeedsAlone()
{
    auto store = Store::openInMemory().store;
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr a = makeFeed(QStringLiteral("a"), QStringLiteral("A"));
    const FeedPtr b = makeFeed(QStringLiteral("b"), QStringLiteral("B"));
    context.insert(a);
    context.insert(b);
    context.mergePosts(a->id, entries({u"k|A"_qs}));
    context.mergePosts(b->id, entries({u"k|B"_qs}));
    QVERIFY(context.save());
    const PostPtr ofB = context.fetchPosts(b->id).front();
    context.setRead(context.fetchPosts(a->id).front(), true);
    context.setRead(ofB, true);
    context.setHistoryRule({.maximumKept = 0}); // read posts that left go at once
    // The same key in another feed is another post.
    const Outcome outcome = context.mergePosts(a->id, entries({u"j|J"_qs}));
    QCOMPARE(outcome.removed, 1);
    QVERIFY(context.save());
    QCOMPARE(context.fetchPosts(b->id), std::vector<PostPtr>{ofB});
    QCOMPARE(context.fetchPosts(a->id).front()->entryKey, u"j"_qs);
}

namespace {

const QDateTime historyNow(QDate(2026, 12, 25), QTime(6, 0), Qt::UTC);

// "r40": read, first seen 40 days ago; "u5": unread, 5 days; a leading "*" stars it.
LeftPost leftPost(QString text)
{
    LeftPost post;
    post.isStarred = text.startsWith(u'*');
    if (post.isStarred) {
        text.remove(0, 1);
    }
    post.isRead = text.startsWith(u'r');
    post.firstSeen = historyNow.addDays(-text.mid(1).toInt());
    return post;
}

} // namespace

void MergeTest::historyRuleDecidesWhichLeftPostsGo_data()
{
    QTest::addColumn<QStringList>("left"); // posts no entry of the document names
    QTest::addColumn<int>("keepDays");     // -1: read posts are kept for ever
    QTest::addColumn<int>("cap");          // posts kept beyond the document
    QTest::addColumn<bool>("isDocumentDamaged");
    QTest::addColumn<QList<qsizetype>>("removed"); // positions in `left`

    const int cap = static_cast<int>(HistoryRule::defaultMaximumKept);
    const int days = static_cast<int>(HistoryRule::defaultKeepPeriod.count());
    using Removed = QList<qsizetype>;
    QTest::newRow("every post in the document")
        << QStringList{} << days << cap << false << Removed{};
    QTest::newRow("left and unread, however old")
        << QStringList{u"u400"_qs} << days << cap << false << Removed{};
    QTest::newRow("left and read under the keep period")
        << QStringList{u"r29"_qs, u"r30"_qs} << days << cap << false << Removed{};
    QTest::newRow("left and read over the keep period")
        << QStringList{u"r31"_qs, u"u31"_qs, u"r400"_qs} << days << cap << false << Removed{0, 2};
    QTest::newRow("starred, read and old")
        << QStringList{u"*r400"_qs, u"*u400"_qs} << days << cap << false << Removed{};
    QTest::newRow("a keep period of 7 days")
        << QStringList{u"r6"_qs, u"r8"_qs} << 7 << cap << false << Removed{1};
    QTest::newRow("kept for ever") << QStringList{u"r4000"_qs} << -1 << cap << false << Removed{};
    QTest::newRow("over the cap: the oldest read go first")
        << QStringList{u"u10"_qs, u"r3"_qs, u"r5"_qs, u"u1"_qs} << days << 2 << false
        << Removed{1, 2};
    QTest::newRow("over the cap: then the oldest unread")
        << QStringList{u"u10"_qs, u"r3"_qs, u"u1"_qs} << days << 1 << false << Removed{0, 1};
    QTest::newRow("over the cap: starred ones neither count nor go")
        << QStringList{u"*u50"_qs, u"*r60"_qs, u"u1"_qs, u"u2"_qs} << days << 1 << false
        << Removed{3};
    QTest::newRow("the keep period first, then the cap")
        << QStringList{u"r40"_qs, u"u2"_qs, u"u3"_qs} << days << 1 << false << Removed{0, 2};
    QTest::newRow("a damaged document removes nothing")
        << QStringList{u"r400"_qs, u"u1"_qs, u"u2"_qs} << days << 1 << true << Removed{};
}

void MergeTest::historyRuleDecidesWhichLeftPostsGo()
{
    QFETCH(QStringList, left);
    QFETCH(int, keepDays);
    QFETCH(int, cap);
    QFETCH(bool, isDocumentDamaged);
    QFETCH(QList<qsizetype>, removed);

    std::vector<LeftPost> posts;
    for (const QString& text : left) {
        posts.push_back(leftPost(text));
    }
    HistoryRule rule;
    rule.keepPeriod = keepDays < 0 ? std::nullopt : std::optional(std::chrono::days(keepDays));
    rule.maximumKept = static_cast<std::size_t>(cap);
    QList<qsizetype> got;
    for (const std::size_t position :
         postsLeavingHistory(posts, rule, historyNow, isDocumentDamaged)) {
        got.push_back(static_cast<qsizetype>(position));
    }
    QCOMPARE(got, removed);
}

// The rule as a refresh applies it to a stored feed: the posts it keeps stay with their state
// behind the document's entries, and the counts the file keeps stay exact.
void MergeTest::mergeKeepsLeftPostsByTheHistoryRule()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto store = test::openStore(path);
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    context.insert(feed);
    context.mergePosts(feed->id,
                       entries({u"old|Old read"_qs, u"star|Starred"_qs, u"new|Unread"_qs}));
    for (const PostPtr& post : context.fetchPosts(feed->id)) {
        context.update(post, [](Post& changed) {
            changed.firstSeen = historyNow.addDays(-100);
            changed.isRead = changed.entryKey != u"new"_qs;
            changed.isStarred = changed.entryKey == u"star"_qs;
        });
    }
    QVERIFY(context.save());

    const Outcome outcome = context.mergePosts(feed->id, entries({u"fresh|Fresh"_qs}));
    QCOMPARE(outcome.added, 1);
    QCOMPARE(outcome.removed, 1);
    QVERIFY(context.save());
    QStringList keys;
    for (const PostPtr& post : inOrder(context.fetchPosts(feed->id))) {
        keys << post->entryKey;
    }
    QCOMPARE(keys, (QStringList{u"fresh"_qs, u"star"_qs, u"new"_qs}));
    QCOMPARE(context.unreadCounts(), (QHash<QUuid, int>{{feed->id, 2}}));
    QCOMPARE(context.starredCounts(), (QHash<QUuid, int>{{feed->id, 1}}));
    store.reset();
    test::RawDatabase raw(path);
    QCOMPARE(raw.integer("SELECT total FROM PostCount"), 3);
    QCOMPARE(raw.integer("SELECT unread FROM PostCount"), 2);
    QCOMPARE(raw.integer("SELECT starred FROM PostCount"), 1);
}

void MergeTest::mergeWritesContentOnlyWhenItChanged_data()
{
    // Whether the entries bring their contents' digests (as a refresh computes them where it read
    // the document), for the first merge and for those after it: either way they must agree.
    QTest::addColumn<bool>("firstGivesDigests");
    QTest::addColumn<bool>("laterGiveDigests");
    QTest::newRow("computed by the merge") << false << false;
    QTest::newRow("given, then computed") << true << false;
    QTest::newRow("computed, then given") << false << true;
}

void MergeTest::mergeWritesContentOnlyWhenItChanged()
{
    QFETCH(bool, firstGivesDigests);
    QFETCH(bool, laterGiveDigests);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto store = test::openStore(path);
    QVERIFY(store);
    ModelContext& context = store->mainContext();
    const FeedPtr feed = makeFeed(QStringLiteral("a"), QStringLiteral("A"));
    context.insert(feed);
    bool givesDigests = firstGivesDigests;
    const auto withContent = [&givesDigests](const QStringList& texts, const QString& html) {
        std::vector<Incoming> result = entries(texts);
        for (Incoming& incoming : result) {
            incoming.content = PostContent{.contentHTML = html + incoming.entryKey,
                                           .contentBase = QStringLiteral("https://a.example/"),
                                           .author = QStringLiteral("Ann"),
                                           .enclosures = {}};
            if (givesDigests) {
                incoming.contentDigest = contentDigest(*incoming.content);
            }
        }
        return result;
    };
    context.mergePosts(feed->id, withContent({u"k|K"_qs, u"j|J"_qs}, u"<p>one "_qs));
    givesDigests = laterGiveDigests;
    QVERIFY(context.save());
    const std::vector<PostPtr> posts = inOrder(context.fetchPosts(feed->id));
    QCOMPARE(context.content(posts[0]->id)->contentHTML, u"<p>one k"_qs);

    // The same document again writes nothing, contents included.
    const QByteArray bytesBefore = fileBytes(path);
    context.mergePosts(feed->id, withContent({u"k|K"_qs, u"j|J"_qs}, u"<p>one "_qs));
    QVERIFY(!context.hasChanges());

    // A changed content is written for its post, which keeps its identity.
    context.mergePosts(feed->id, withContent({u"k|K"_qs, u"j|J"_qs}, u"<p>two "_qs));
    QVERIFY(context.hasChanges());
    QVERIFY(context.save());
    QVERIFY(fileBytes(path) != bytesBefore);
    store.reset();
    store = test::openStore(path);
    ModelContext& reopened = store->mainContext();
    QCOMPARE(reopened.content(posts[1]->id)->contentHTML, u"<p>two j"_qs);
    // A post that left its document and is kept keeps its content; a post removed takes it along.
    reopened.mergePosts(feed->id, withContent({u"j|J"_qs}, u"<p>two "_qs));
    QVERIFY(reopened.save());
    QCOMPARE(reopened.content(posts[0]->id)->contentHTML, u"<p>two k"_qs);
    for (const PostPtr& post : reopened.fetchPosts(feed->id)) {
        if (post->id == posts[0]->id) {
            reopened.remove(post);
        }
    }
    QVERIFY(reopened.save());
    QVERIFY(!reopened.content(posts[0]->id));
    QCOMPARE(test::RawDatabase(path).integer("SELECT count(*) FROM PostContent"), 1);
}
