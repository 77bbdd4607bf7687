// tramlo-render-screenshots <folder>: draws the main window (and the add-feed sheet) from a small
// fixture store on the offscreen platform, in a light and a dark palette, as PNG files; then the
// reading pane showing five real posts of the conformance corpus, light and dark.
//
// Every download is sent to a closed loopback port, so the refresh that follows the window's
// showing fails at once, prints its lines and leaves the fixture posts as they are.

#include "model/ModelContext.h"
#include "model/Store.h"
#include "parsing/ParsedFeed.h"
#include "parsing/PostHTML.h"
#include "sync/Downloader.h"
#include "sync/RSSManager.h"
#include "sync/RefreshQueue.h"
#include "ui/AddFeedSheet.h"
#include "ui/ContentView.h"
#include "ui/PostCardList.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>

using namespace tramlo;

namespace {

// Fills a store in a temporary folder with made-up feeds, shows real windows on it and saves what
// they draw. The two render functions share that store, one manager and the application-wide
// palette, so each call starts from what the one before it left. Both follow one path: set the
// palette, show a window, turn the event loop until the start-up refresh pass ends, write
// presentable refresh results over the real ones, select a feed, pause for painting and grab.
// renderReading also adds one parsed document at a time and takes it out again before the next.
// The first failure ends the run.
constexpr int windowWidth = 1100;
constexpr int windowHeight = 720;

// The pointers refer to string literals, so the table owns no text; fillStore converts it from
// UTF-8 to QString.
struct FixturePost
{
    const char* title;
    const char* description;
    int day; // of December 2026; 0 for a post without a date
};

// An empty `posts` gives a feed that is listed but has nothing to read.
struct FixtureFeed
{
    const char* title;
    const char* url;
    std::vector<FixturePost> posts;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Two titles are also looked up by their exact text in render: "The Quiet Compiler" is the feed it
// selects and "Tram Timetable Updates" the one it shows as failing. Rename them in both places,
// because a title that matches nothing raises no error.
const std::vector<FixtureFeed>& fixtureFeeds()
{
    static const std::vector<FixtureFeed> feeds{
        {"Allotment Diaries", "https://allotment-diaries.example/feed/", {}},
        {"Field Notes from the Harbour", "https://harbournotes.example/rss.xml", {}},
        {"Low Orbit Weekly", "https://loworbit.example/weekly/atom.xml", {}},
        {"Signal & Noise",
         "https://signal-and-noise.example/index.xml",
         {
             {"Why feeds still matter", "A short essay on reading on your own terms.", 20},
             {"Notes from a small conference", "Three talks worth your evening.", 14},
         }},
        {"The Quiet Compiler",
         "https://quietcompiler.example/feed.xml",
         {
             {"Coroutines on the GUI thread, without the fear",
              "Every co_await in our reader is a download, and nothing else. Here is how we keep "
              "the window responsive while feeds arrive, and why we re-check the world by id "
              "after each suspension.",
              21},
             {"A smaller SQLite layer than you think you need",
              "Prepared statements, one transaction per save and an identity map: the whole store "
              "fits in four hundred lines and never formats SQL text.",
              18},
             {"Dates in feeds are a mess; ICU makes them bearable",
              "RFC 822 with a weekday, without one, with a zone name, with a numeric offset. We "
              "try six patterns in strict mode and keep the post when none fits, because a post "
              "without a date is still a post worth reading. The rest of this article walks "
              "through each pattern with examples from real feeds.",
              12},
             {"Release notes: 0.1", "The first release: subscribe, read, delete.", 3},
         }},
        {"Tram Timetable Updates", "https://trams.example/updates.rss", {}},
    };
    return feeds;
}

// Gives 09:30 UTC on that day, so 21 becomes 2026-12-21 09:30. The day must be from 1 to 31;
// callers handle the 0 of an undated post themselves.
QDateTime december(int day)
{
    return QDateTime(QDate(2026, 12, day), QTime(9, 30), QTimeZone::utc());
}

// Inserts each feed before its posts, which refer to it by `feed->id`, and saves once after the
// last feed.
void fillStore(model::ModelContext& context)
{
    for (const FixtureFeed& fixture : fixtureFeeds()) {
        const model::FeedPtr feed =
            model::makeFeed(QString::fromUtf8(fixture.url), QString::fromUtf8(fixture.title));
        context.insert(feed);
        // Starts again at 0 for each feed, and serves as the post's position, the number in its
        // link and the test for read posts.
        std::int64_t order = 0;
        for (const FixturePost& post : fixture.posts) {
            // A day of 0 is stored as no date at all, and never reaches december().
            const model::PostPtr stored =
                model::makePost(feed->id,
                                QString::fromUtf8(post.title),
                                QStringLiteral("https://quietcompiler.example/posts/%1").arg(order),
                                post.day > 0 ? std::optional(december(post.day)) : std::nullopt,
                                QString::fromUtf8(post.description),
                                order);
            context.insert(stored);
            // With four posts, orders 0 and 1 stay unread while 2 and 3 are marked read. "Signal &
            // Noise" has only orders 0 and 1, so both of its posts stay unread.
            if (order >= 2) {
                context.setRead(stored, true); // the older posts were read: plain, without a dot
            }
            ++order;
        }
    }
    context.save();
}

// Starts from Fusion's standard palette, so the roles not set here, the text colours among them,
// keep Fusion's values.
QPalette lightPalette()
{
    QPalette palette = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    palette.setColor(QPalette::Window, QColor(0xf3, 0xf3, 0xf5));
    palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf9));
    palette.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfc));
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x6f, 0xeb));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x1f, 0x6f, 0xeb));
    return palette;
}

// Sets the text roles itself, unlike lightPalette(), since light text is needed on these dark
// backgrounds.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x1e, 0x1f, 0x22);
    const QColor base(0x26, 0x27, 0x2b);
    const QColor text(0xe8, 0xe8, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2d, 0x31));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x33, 0x34, 0x38));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x7c, 0xf6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x5c, 0x9d, 0xff));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8b, 0x90));
    palette.setColor(QPalette::Light, QColor(0x44, 0x45, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x38, 0x39, 0x3e));
    palette.setColor(QPalette::Mid, QColor(0x2a, 0x2b, 0x2f));
    palette.setColor(QPalette::Dark, QColor(0x16, 0x17, 0x19));
    palette.setColor(QPalette::Shadow, Qt::black);
    // This must come after the calls above: setColor() without a group writes the active, inactive
    // and disabled colours together, and would overwrite these greyed ones.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(0x6e, 0x6f, 0x74));
    }
    return palette;
}

// Turns the event loop until `done` is true or the time is up.
template <typename Condition>
void settle(Condition done, int milliseconds = 5000)
{
    // A nested loop keeps timers, network replies and painting running while the caller waits
    // here. Nothing tells the caller whether the condition was met or the time ran out.
    QEventLoop loop;
    QTimer poll;
    // With `loop` as the context object, the connection ends with the loop, so the lambda can't
    // run after the locals it refers to are gone.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    // Bound to `loop` as well, so when the condition is met early the pending shot is dropped
    // along with the loop. A condition that is always false turns the call into a plain pause:
    // with 300, the polls all fail and this timer ends the wait after about 300 ms.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // The first check comes after about 20 ms, even if the condition already holds.
    poll.start(20);
    loop.exec();
}

// Writes two pictures for one palette, the window and then the add-feed sheet. Returns false at
// the first file that can't be written, leaving any earlier picture in place.
bool render(model::ModelContext& context,
            sync::RSSManager& manager,
            const QPalette& palette,
            const QDir& folder,
            const QString& variant)
{
    // Set before the window is built, so the window and the sheet are created with these colours.
    QApplication::setPalette(palette);
    ui::ContentView window(context, manager);
    window.resize(windowWidth, windowHeight);
    bool passFinished = false;
    // Connected before show(), so the end of the pass can't be missed.
    QObject::connect(&window, &ui::ContentView::startUpPassFinished, [&] { passFinished = true; });
    window.show();
    window.activateWindow();
    QCursor::setPos(window.mapToGlobal(QPoint(20, windowHeight - 20))); // hover nothing
    // Waits for both conditions, for at most the default 5 seconds, and then goes on either way.
    settle([&] { return passFinished && window.isActiveWindow(); });

    // Every download failed (a closed port); the pictures show feeds that worked a few minutes
    // ago, and one whose server has been failing for three hours.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Runs after the wait, so that the finished pass doesn't write its failures over these values.
    // An ordinary feed gets an attempt and a success 300 seconds ago; the failing one gets the
    // same attempt, a success 10800 seconds ago and an error text.
    for (const model::FeedPtr& feed : context.fetchFeeds(model::FeedOrder::TitleAscending)) {
        const bool failing = feed->title == QStringLiteral("Tram Timetable Updates");
        context.update(feed, [&](model::Feed& shown) {
            shown.lastRefreshAttempt = now.addSecs(-5 * 60);
            shown.lastRefreshSuccess = now.addSecs(failing ? -3 * 3600 : -5 * 60);
            shown.lastRefreshError =
                failing
                    ? std::optional(QStringLiteral("The server answered 503 Service Unavailable"))
                    : std::nullopt;
            shown.isGone = false;
        });
    }
    context.save();
    // Selects the feed only after the new refresh results are saved. It is found by title, because
    // fillStore hands back no pointers.
    for (const model::FeedPtr& feed : context.fetchFeeds(model::FeedOrder::TitleAscending)) {
        if (feed->title == QStringLiteral("The Quiet Compiler")) {
            window.setSelectedFeed(feed);
        }
    }
    settle([] { return false; }, 300); // lay out and paint the cards
    const QString windowFile = folder.filePath(QStringLiteral("main-window-%1.png").arg(variant));
    // grab() paints the widget into a pixmap, so no visible screen is needed; save() picks the PNG
    // format from the file's suffix.
    if (!window.grab().save(windowFile)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(windowFile));
        return false;
    }

    window.showAddFeed();
    ui::AddFeedSheet* sheet = window.addFeedSheet();
    // findChild() searches the sheet's children at every depth and returns the first line edit it
    // meets. The address is only typed in for the picture.
    sheet->findChild<QLineEdit*>()->setText(QStringLiteral("https://example.com/feed.xml"));
    settle([] { return false; }, 200);
    const QString sheetFile = folder.filePath(QStringLiteral("add-feed-sheet-%1.png").arg(variant));
    if (!sheet->grab().save(sheetFile)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(sheetFile));
        return false;
    }
    // Dismisses the sheet without accepting it, before the window goes out of scope.
    sheet->reject();
    // Reached only when both files were written, so a printed path names a finished picture.
    std::printf("%s\n%s\n", qPrintable(windowFile), qPrintable(sheetFile));
    return true;
}

// Real posts of the conformance corpus, each read in the pane: a news site, a newsletter, a blog
// engine, a podcast episode with its enclosure, and release notes.
constexpr const char* readingFixtures[][2] = {
    {"rw_wordpress_arstechnica.xml", "news"},
    {"rw_substack_heated.xml", "newsletter"},
    {"rw_ghost_cloudflare.xml", "blog"},
    {"rw_podcast_prx_nightvale.xml", "podcast"},
    {"rw_github_releases.xml", "releases"},
};

// Writes one picture per document, with a new window for each. The fixture feeds stay in the store
// beside the added one. An early return leaves the added feed behind, which does no harm only
// because main then stops rendering.
bool renderReading(model::ModelContext& context,
                   sync::RSSManager& manager,
                   const QPalette& palette,
                   const QDir& folder,
                   const QString& variant)
{
    QApplication::setPalette(palette);
    // The macro must be defined by the build as a string literal, since QStringLiteral works on
    // literals alone.
    const QDir corpus(QStringLiteral(TRAMLO_CONFORMANCE_FEEDS));
    for (const auto& [file, name] : readingFixtures) {
        QFile document(corpus.filePath(QString::fromLatin1(file)));
        if (!document.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "could not read %s\n", qPrintable(document.fileName()));
            return false;
        }
        const parsing::ParsedFeed parsed = parsing::readFeedDocument(document.readAll(), QUrl());
        // Guarantees at least one post, so that there is a first row to open further down.
        if (parsed.entries.empty()) {
            std::fprintf(stderr, "no entries in %s\n", file);
            return false;
        }
        const model::FeedPtr feed = model::makeFeed(
            QStringLiteral("https://%1.example/feed").arg(QString::fromLatin1(name)),
            parsed.feedTitle.value_or(QString::fromLatin1(name)));
        context.insert(feed);
        // Takes the first four entries at most: a document with 30 gives indexes 0 to 3, one with
        // 2 gives both. The index becomes the post's order.
        for (std::size_t i = 0; i < std::min<std::size_t>(parsed.entries.size(), 4); ++i) {
            const parsing::ParsedEntry& entry = parsed.entries[i];
            const model::PostPtr post = model::makePost(feed->id,
                                                        entry.title,
                                                        entry.link,
                                                        entry.pubDate,
                                                        entry.description,
                                                        std::int64_t(i),
                                                        entry.entryKey);
            context.insert(post);
            // The body, author and enclosures are kept apart from the post and tied to it by the
            // post's id. The HTML goes through storedContentHTML() first, so the pane is given the
            // stored form and not the raw text of the document.
            model::PostContent content{.contentHTML = parsing::storedContentHTML(entry.contentHTML),
                                       .contentBase = entry.contentBase,
                                       .author = entry.author,
                                       .enclosures = {}};
            for (const parsing::ParsedEnclosure& enclosure : entry.enclosures) {
                content.enclosures.push_back(
                    {.url = enclosure.url, .type = enclosure.type, .length = enclosure.length});
            }
            // `content` is moved from here and must not be used afterwards.
            context.setContent(post->id, std::move(content));
        }
        context.save();

        ui::ContentView window(context, manager);
        window.resize(windowWidth, windowHeight);
        bool passFinished = false;
        QObject::connect(
            &window, &ui::ContentView::startUpPassFinished, [&] { passFinished = true; });
        window.show();
        QCursor::setPos(window.mapToGlobal(QPoint(20, windowHeight - 20)));
        // Unlike render, this doesn't wait for the window to become active.
        settle([&] { return passFinished; });
        // The closed port failed the refresh; the picture shows a feed that works.
        for (const model::FeedPtr& shown : context.fetchFeeds()) {
            // Covers all feeds in the store, so the failure that render gave one of them is
            // cleared here too. Copying the attempt into the success makes the two times
            // identical.
            context.update(shown, [](model::Feed& record) {
                record.lastRefreshAttempt = QDateTime::currentDateTimeUtc();
                record.lastRefreshSuccess = record.lastRefreshAttempt;
                record.lastRefreshError.reset();
            });
        }
        context.save();
        window.setSelectedFeed(feed);
        settle([] { return false; }, 200);
        // The detail view is asked for only after a feed is selected and the loop has turned. The
        // cast gives null when the view is of another kind, which is reported instead of used.
        auto* posts = qobject_cast<ui::PostListView*>(window.detailView());
        if (!posts) {
            std::fprintf(stderr, "no post list for %s\n", file);
            return false;
        }
        // Makes the first row current so that the pane has a post to show. Which entry that is
        // depends on the order of the post model, not on the order in the document.
        posts->cardList()->setCurrentIndex(posts->postModel()->index(0));
        settle([] { return false; }, 300);
        const QString shot = folder.filePath(
            QStringLiteral("reading-%1-%2.png").arg(QString::fromLatin1(name), variant));
        if (!window.grab().save(shot)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(shot));
            return false;
        }
        std::printf("%s\n", qPrintable(shot));
        // Takes the document out again, so the next one, and the next palette's run over the same
        // documents, start from the fixture feeds alone. `feed` still holds the record after its
        // removal, and its id finds the posts, which are removed one by one.
        context.remove(feed);
        for (const model::PostPtr& post : context.fetchPosts(feed->id)) {
            context.remove(post);
        }
        context.save();
    }
    return true;
}

} // namespace

// Returns 0 when all pictures were written, 2 for wrong arguments and 1 for any other failure.
int main(int argc, char** argv)
{
    // Must come before the QApplication, whose constructor loads the platform plugin. A platform
    // already named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tramlo-render-screenshots"));
    // Checked after the QApplication is built, because it removes the options it knows from argc
    // and argv: with "-platform offscreen out", only the folder is left to count.
    if (argc != 2) {
        std::fprintf(stderr, "usage: tramlo-render-screenshots <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too, and succeeds if the folder already exists.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "could not create %s\n", argv[1]);
        return 1;
    }
    // Style and font are set once, before any window exists, so all pictures share them and differ
    // between variants only by palette.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font = QApplication::font();
    font.setPointSizeF(10.5);
    QApplication::setFont(font);

    // Declared before the store, so it is destroyed after it: the database is closed before its
    // folder is deleted.
    QTemporaryDir scratch;
    model::StoreOpenResult opened =
        model::Store::open(scratch.filePath(QStringLiteral("screenshots.db")));
    if (!opened.store) {
        std::fprintf(stderr, "could not open a store: %s\n", qPrintable(opened.error));
        return 1;
    }
    fillStore(opened.store->mainContext());
    sync::Downloader downloader;
    // Port 9 on loopback is closed: downloads fail at once and never leave the machine.
    downloader.network().setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));

    // Queue and manager are built on the objects declared above them. Destruction runs the other
    // way, manager first and store last, so none outlives what it refers to.
    sync::RefreshQueue queue(downloader);
    sync::RSSManager manager(queue);

    // The calls run in this order and && skips the rest after a failure. A full run writes 14
    // pictures: two from each render and five from each renderReading, for two palettes.
    const bool rendered =
        render(opened.store->mainContext(),
               manager,
               lightPalette(),
               folder,
               QStringLiteral("light")) &&
        render(
            opened.store->mainContext(), manager, darkPalette(), folder, QStringLiteral("dark")) &&
        renderReading(opened.store->mainContext(),
                      manager,
                      lightPalette(),
                      folder,
                      QStringLiteral("light")) &&
        renderReading(
            opened.store->mainContext(), manager, darkPalette(), folder, QStringLiteral("dark"));
    return rendered ? 0 : 1;
}
