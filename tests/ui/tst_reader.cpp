// The reading pane: a selected post shown whole, beside the cards or in their place.

#include "OpenedURLs.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"

#include "model/ModelContext.h"
#include "model/Store.h"
#include "sync/Downloader.h"
#include "sync/PostImages.h"
#include "ui/PostCardList.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"
#include "ui/PostReaderView.h"
#include "ui/Toolkit.h"
#include "ui/WindowLayout.h"

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QPromise>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tramlo;
using namespace Qt::StringLiterals;
using tramlo::test::OpenedURLs;

namespace {

// The schemes a post's links may use, each caught before it reaches a program.
QStringList linkSchemes()
{
    // The file and javascript schemes are listed although the tests expect both to be refused:
    // should one get through after all, it lands in the list of opened addresses, where a test can
    // see it.
    return {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"javascript"_s};
}

// A store in a folder of its own, holding one feed. Members are destroyed in reverse order, so the
// feed pointer and the store go first and the folder is removed only after the store. A test
// declares its fixture before any view, because the view is built on the fixture's context and has
// to go before it.
struct StoreFixture
{
    QTemporaryDir dir;
    std::unique_ptr<model::Store> store;
    model::FeedPtr feed;

    StoreFixture()
    {
        model::StoreOpenResult opened = model::Store::open(dir.filePath(u"store.sqlite"_s));
        store = std::move(opened.store);
        // A failed QVERIFY would only return from this constructor and let the test run on with a
        // null store, so the whole run is stopped here, with the store's own message.
        if (!store) {
            qFatal("store did not open: %s", qPrintable(opened.error));
        }
        feed = model::makeFeed(u"https://example.com/feed.xml"_s, u"Harbour Notes"_s);
        // Inserted but not saved: each test calls save() once its posts are in, and that covers
        // the feed too.
        context().insert(feed);
    }

    model::ModelContext& context() { return store->mainContext(); }

    // Adds an unsaved post dated in January 2024, so `day` must be from 1 to 31. A higher day is a
    // newer post and takes a higher row in the list: days 3, 2 and 1 become rows 0, 1 and 2, which
    // the tests rely on when they select by row. The last argument runs the other way, 28 for day
    // 3 and 30 for day 1.
    model::PostPtr add(const QString& title, int day, const QString& html = {})
    {
        auto post = model::makePost(feed->id,
                                    title,
                                    u"https://example.com/"_s + title,
                                    QDateTime(QDate(2024, 1, day), QTime(9, 30), Qt::UTC),
                                    u"About "_s + title,
                                    31 - day);
        context().insert(post);
        if (!html.isEmpty()) {
            context().setContent(post->id,
                                 {.contentHTML = html,
                                  .contentBase = u"https://example.com/posts/"_s,
                                  .author = u"Ann Author"_s,
                                  .enclosures = {{.url = u"https://example.com/episode.mp3"_s,
                                                  .type = u"audio/mpeg"_s,
                                                  .length = 12'300'000}}});
        }
        return post;
    }
};

// A plain picture of the given size. PNG keeps the width and height, so a test can recognise the
// picture by its size after it has been served, fetched and decoded.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Reads the picture from the document's own resources, under the name the cleaned HTML gives the
// image at that index. Images count from 0 in the order they stand in the post. A null QImage
// means the document has no picture there, not even a placeholder.
QImage shownImage(ui::PostListView& view, int index)
{
    return view.reader()
        ->textView()
        ->document()
        ->resource(QTextDocument::ImageResource, tramlo::parsing::postImageName(index))
        .value<QImage>();
}

QString paneText(ui::PostListView& view)
{
    return view.reader()->textView()->document()->toPlainText();
}

// Calls `seen` for each event of one type that reaches an object.
class EventCounter : public QObject
{
public:
    // The watched object does not own the counter. QObject takes the filter off by itself when the
    // counter is destroyed, so a local variable will do, as long as whatever `seen` refers to
    // lives as long as the counter.
    EventCounter(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter runs before the watched object handles the event, so `seen` finds things as
        // they are just before, say, a paint.
        if (event->type() == m_type) {
            m_seen();
        }
        // The base class answers false, which lets the event go on to its object. Answering true
        // would swallow it, and the pane would never be painted.
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

} // namespace

// Each test takes the same road: fill a fixture and save it, show a view, wait until it is exposed
// and its rows are there, then select a row, which is what makes the pane show a post. The rows
// are waited for with QTRY because they need not be there the moment the view is.
class PostReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    // Qt Test runs this before each test function, and for a test with data before each of its
    // rows.
    void init()
    {
        // Qt Test forgets these patterns when a test function ends, so they are set anew each
        // time. The negative lookahead makes a test fail on any warning except those that begin
        // with "This plugin does not support".
        QTest::failOnWarning(QRegularExpression(u"^(?!This plugin does not support).*"_s));
        // The pane's text size is kept in this file from one view to the next. Without the
        // clearing, a step left by an earlier test or an earlier run would be where the next one
        // starts.
        QSettings(ui::windowLayoutPath(), QSettings::IniFormat).clear();
    }

    void wideWindowReadsTheSelectedPostBesideTheCards()
    {
        StoreFixture fixture;
        const auto newer =
            fixture.add(u"Tides"_s,
                        2,
                        u"<p>Low water <b>at noon</b>.</p><script>document.write('evil')</script>"
                        u"<p><a href=\"../about\">About us</a></p>"_s);
        const auto older = fixture.add(u"Boats"_s, 1);
        QVERIFY(fixture.context().save());

        OpenedURLs opened(linkSchemes());
        ui::PostListView view(fixture.context(), fixture.feed);
        // The width decides whether the pane stands beside the cards, and the check of
        // isReaderBeside() below makes sure that this one is enough.
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.isReaderBeside());
        ui::PostCardList& list = *view.cardList();
        QTRY_COMPARE(list.model()->rowCount(), 2);
        QVERIFY(view.reader()->isVisible() && list.isVisible());

        // Up/Down selects, and selecting shows and marks read.
        list.setFocus();
        list.setCurrentIndex(list.model()->index(0, 0));
        QCOMPARE(view.reader()->post(), newer);
        QVERIFY(newer->isRead);
        // The parts come from all over the pane: title, feed, author, body and enclosure. "Low
        // water at noon." also shows that the bold words join the rest of their sentence without a
        // break.
        const QString text = paneText(view);
        for (const QString& part : {u"Tides"_s,
                                    u"Harbour Notes"_s,
                                    u"Ann Author"_s,
                                    u"Low water at noon."_s,
                                    u"About us"_s,
                                    u"episode.mp3"_s,
                                    u"audio/mpeg"_s,
                                    u"12.3 MB"_s}) {
            QVERIFY2(text.contains(part), qPrintable(part + u" in: "_s + text));
        }
        // Dropping the script tag alone would leave its code standing as ordinary text, so the
        // code must be gone as well.
        QVERIFY(!text.contains(u"evil"_s));
        // The full date and time: the time of day is there.
        QVERIFY2(text.contains(QLocale().toString(QTime(9, 30), QLocale::ShortFormat).left(4)) ||
                     text.contains(u"9:30"_s),
                 qPrintable(text));

        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(view.reader()->post(), older);
        QVERIFY(older->isRead);
        // No content stored: the description stands in.
        QVERIFY(paneText(view).contains(u"About Boats"_s));

        // Return still opens the browser.
        QTest::keyClick(&list, Qt::Key_Return);
        // The list holds this one address, so selecting the two posts above opened nothing.
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(older->link)});

        // The screen reader's view: a document holding the post's text.
        QAccessibleInterface* pane =
            QAccessible::queryAccessibleInterface(view.reader()->textView());
        QVERIFY(pane);
        QCOMPARE(pane->text(QAccessible::Name), u"Boats"_s);
        QVERIFY(pane->textInterface());
        // Read through the accessibility interface and not from the document, since this is the
        // way a screen reader gets the text.
        const QString spoken =
            pane->textInterface()->text(0, pane->textInterface()->characterCount());
        QVERIFY2(spoken.contains(u"About Boats"_s), qPrintable(spoken));
    }

    void linksOpenOnlyInTheBrowserAndHaveTheirMenu()
    {
        StoreFixture fixture;
        fixture.add(u"Links"_s,
                    1,
                    u"<p><a href=\"../about\">About us</a> <a href=\"javascript:x()\">bad</a>"
                    u" <a href=\"file:///etc/passwd\">file</a></p>"_s);
        QVERIFY(fixture.context().save());
        OpenedURLs opened(linkSchemes());
        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 1);
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        ui::PostTextView& text = *view.reader()->textView();
        const QString html = text.document()->toHtml();
        // The relative address has been resolved against the post's content base: "../about" seen
        // from /posts/ is /about. The two addresses checked next must be gone from the document
        // altogether, not merely do nothing when clicked.
        QVERIFY(html.contains(u"https://example.com/about"_s));
        QVERIFY(!html.contains(u"javascript"_s));
        QVERIFY(!html.contains(u"file:"_s));

        // Where "About us" stands: a link, with its menu.
        QTextCursor found = text.document()->find(u"About us"_s);
        QVERIFY(!found.isNull());
        QTextCursor at(text.document());
        // Two characters into "About us", so that the point is well inside the link and not on its
        // edge. cursorRect() answers in the viewport's coordinates, the ones anchorAt() takes and
        // the ones the mouse is moved in below.
        at.setPosition(found.selectionStart() + 2);
        const QPoint point = text.cursorRect(at).center();
        QCOMPARE(text.anchorAt(point), u"https://example.com/about"_s);
        // Its address shows at the pane's foot while the pointer is over it.
        QTest::mouseMove(text.viewport(), point);
        QTRY_COMPARE(view.reader()->hoveredLink(), u"https://example.com/about"_s);
        // The caller owns the menu, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(text.menuAt(point));
        QStringList names;
        for (QAction* action : menu->actions()) {
            names << action->text();
        }
        // The order matters as well as the words, since the actions are triggered by position
        // below: 1 copies and 0 opens.
        QCOMPARE(names, (QStringList{u"Open Link"_s, u"Copy Link"_s}));
        menu->actions().at(1)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"https://example.com/about"_s);
        menu->actions().at(0)->trigger();
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(u"https://example.com/about"_s)});
        // A click follows the same road; addresses of other kinds never reach the desktop.
        QVERIFY(!ui::openInBrowser(QUrl(u"file:///etc/passwd"_s)));
        QVERIFY(!ui::openInBrowser(QUrl(u"javascript:alert(1)"_s)));
        // Still only the address opened from the menu. As the file and javascript schemes are
        // caught too, a refused address that had reached the desktop would have made this 2.
        QCOMPARE(opened.urls.size(), 1);
        // The engine never loads anything itself.
        QVERIFY(!text.loadResource(QTextDocument::ImageResource, QUrl(u"file:///etc/passwd"_s))
                     .isValid());
    }

    void textSizeIsSetByKeysAndRemembered()
    {
        StoreFixture fixture;
        fixture.add(u"Size"_s, 1, u"<p>Text</p>"_s);
        QVERIFY(fixture.context().save());
        {
            // The braces end this view before the next one is made, so the second can know the
            // step only from what was stored.
            ui::PostListView view(fixture.context(), fixture.feed);
            view.resize(1000, 700);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QTRY_COMPARE(view.cardList()->model()->rowCount(), 1);
            view.cardList()->setFocus();
            const qreal base = view.reader()->textView()->document()->defaultFont().pointSizeF();
            // The keys go to the card list, not to the text: the size has to change while the
            // focus is among the cards.
            QTest::keyClick(view.cardList(), Qt::Key_Equal, Qt::ControlModifier);
            QTest::keyClick(view.cardList(), Qt::Key_Equal, Qt::ControlModifier);
            QCOMPARE(view.reader()->textSizeStep(), 2);
            QVERIFY(view.reader()->textView()->document()->defaultFont().pointSizeF() > base);
            // Two steps up and one down leave 1, a value that neither a fresh start nor a lost key
            // press gives, and the one the next view must begin with.
            QTest::keyClick(view.cardList(), Qt::Key_Minus, Qt::ControlModifier);
            QCOMPARE(view.reader()->textSizeStep(), 1);
        }
        ui::PostListView again(fixture.context(), fixture.feed);
        // Checked before the view is shown, so the stored step is read while the view is being
        // built.
        QCOMPARE(again.reader()->textSizeStep(), 1);
        again.resize(1000, 700);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        again.cardList()->setFocus();
        QTest::keyClick(again.cardList(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(again.reader()->textSizeStep(), 0);
        QCOMPARE(QSettings(ui::windowLayoutPath(), QSettings::IniFormat)
                     .value(u"reading/textSize"_s)
                     .toInt(),
                 0);
    }

    void spacePagesThroughAndMovesToTheNextPost()
    {
        StoreFixture fixture;
        QString longText;
        // Far more paragraphs than a window 600 pixels high can hold, so there is something to
        // page through.
        for (int i = 0; i < 200; ++i) {
            longText += u"<p>Paragraph %1 of a long post.</p>"_s.arg(i);
        }
        const auto first = fixture.add(u"Long"_s, 3, longText);
        const auto alreadyRead = fixture.add(u"Read before"_s, 2, u"<p>Seen</p>"_s);
        const auto second = fixture.add(u"Next"_s, 1, u"<p>Short</p>"_s);
        // Marked as read before the view exists. It stands in row 1, between the two unread posts,
        // so going on to the next post and going on to the next unread one end in different rows.
        fixture.context().setRead(alreadyRead, true);
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(1000, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 3);
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        QCOMPARE(view.reader()->post(), first);
        QScrollBar* bar = view.reader()->textView()->verticalScrollBar();
        // The bar has no range until the text has been laid out. Without this wait the post could
        // look as if it were already at its end, and the first Space would leave it.
        QTRY_VERIFY(bar->maximum() > 0);
        view.cardList()->setFocus();
        QTest::keyClick(view.cardList(), Qt::Key_Space);
        // With the focus in the cards, Space turns the page of the text and leaves the selection
        // alone.
        QVERIFY(bar->value() > 0);
        QCOMPARE(view.reader()->post(), first);
        // Stops as soon as the end is reached, so the key press that gets there does not also
        // change the post. The limit of 1000 keeps a bar that does not move from holding the test
        // for ever.
        for (int i = 0; i < 1000 && bar->value() < bar->maximum(); ++i) {
            QTest::keyClick(view.reader()->textView(), Qt::Key_Space);
        }
        QCOMPARE(view.reader()->post(), first);
        // At the end, on to the next unread post, past the one read before.
        QSignalSpy noMore(&view, &ui::PostListView::noMoreUnread);
        QTest::keyClick(view.reader()->textView(), Qt::Key_Space);
        QCOMPARE(view.reader()->post(), second);
        QVERIFY(second->isRead);
        // Row 1, read before, has been passed over, and the selection in the cards has moved along
        // with the pane.
        QCOMPARE(view.cardList()->currentIndex().row(), 2);
        // With none left here, the window is told (it goes on to the next feed).
        QTest::keyClick(view.reader()->textView(), Qt::Key_Space);
        QCOMPARE(view.reader()->post(), second);
        // The short post has nothing to scroll, so one Space is enough to ask for the next. The
        // spy was already listening during the move to this post, so a count of 1 also shows that
        // the move itself gave no such signal.
        QCOMPARE(noMore.size(), 1);
    }

    // A direction can come from two places: the letters, as in the Arabic, English and Hebrew
    // paragraphs, or the dir attribute, which must win over the Latin letters of the paragraph
    // marked with it.
    void rightToLeftParagraphsRunRightToLeft()
    {
        StoreFixture fixture;
        fixture.add(u"Mixed"_s,
                    1,
                    u"<p>مرحبا بالعالم، هذه فقرة.</p><p>An English paragraph.</p>"
                    u"<p dir=\"rtl\">Written left to right, marked right to left.</p>"
                    u"<p>שלום עולם</p>"_s);
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 1);
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        QHash<QString, Qt::LayoutDirection> directions;
        const QTextDocument& document = *view.reader()->textView()->document();
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            // The first six characters are the key, for instance "An Eng" for the English
            // paragraph. The title and the other blocks go in too, which does no harm, as the four
            // paragraphs looked up below begin differently.
            directions.insert(block.text().left(6), block.textDirection());
        }
        QCOMPARE(directions.value(u"مرحبا "_s), Qt::RightToLeft);
        QCOMPARE(directions.value(u"An Eng"_s), Qt::LeftToRight);
        QCOMPARE(directions.value(u"Writte"_s), Qt::RightToLeft);
        QCOMPARE(directions.value(u"שלום ע"_s), Qt::RightToLeft);
    }

    void imagesArriveInPlaceOfTheirPlaceholders()
    {
        test::LoopbackHttpServer server;
        // Held: the server takes the request but does not answer until release(), so the state
        // with only a placeholder lasts as long as the test needs to look at it.
        server.route("/pic.png", {.body = png(40, 20), .held = true});
        StoreFixture fixture;
        // A picture of 3 by 3 pixels carried inside the HTML itself. It comes second in the post,
        // so it is image 1 and the one from the server is image 0.
        const QString inline1x1 =
            u"data:image/png;base64,"_s + QString::fromLatin1(png(3, 3).toBase64());
        fixture.add(u"Pictures"_s,
                    1,
                    u"<p><img src=\""_s + server.url("/pic.png").toString() +
                        u"\" alt=\"A harbour\"><img src=\""_s + inline1x1 +
                        u"\" alt=\"dot\"></p>"_s);
        QVERIFY(fixture.context().save());
        QTemporaryDir cache;
        sync::Downloader downloader;
        int fetches = 0;
        // Each request passes through this function, which counts it before handing it to the real
        // downloader. The counter, the downloader and the cache folder are declared earlier and so
        // outlive `images`, and `images` outlives the views that use it.
        sync::PostImages images(
            [&](sync::DownloadRequest request) {
                ++fetches;
                return downloader.fetch(std::move(request));
            },
            cache.filePath(u"images"_s));

        ui::PostListView view(fixture.context(), fixture.feed);
        view.setPostImages(&images);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 1);
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        // One request for two images: the picture inside the HTML asks for none. The request is
        // already made when the selection returns, so there is nothing to wait for.
        QCOMPARE(fetches, 1);
        // While the server holds its answer, the alt text stands in.
        QTRY_COMPARE(server.heldCount("/pic.png"), 1);
        QVERIFY(!view.reader()->hasImage(0));
        QVERIFY(!shownImage(view, 0).isNull());  // the placeholder
        QTRY_VERIFY(view.reader()->hasImage(1)); // the post's own image needs no network
        server.release("/pic.png");
        QTRY_VERIFY(view.reader()->hasImage(0));
        // The size passed to png() above, so what shows now is the served picture.
        QCOMPARE(shownImage(view, 0).size(), QSize(40, 20));
        // The request must not tell the server which page the picture belongs to.
        QVERIFY(!server.lastRequest("/pic.png").headers.contains("referer"));

        // With "Load Images" off nothing is asked of the network.
        ui::PostListView::setLoadingImages(false);
        ui::PostListView again(fixture.context(), fixture.feed);
        again.setPostImages(&images);
        again.resize(1000, 700);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_COMPARE(again.cardList()->model()->rowCount(), 1);
        again.cardList()->setCurrentIndex(again.cardList()->model()->index(0, 0));
        // Compared with the count from the first view: selecting the same post here has added no
        // request. The image inside the post still arrives, as it needs none, and waiting for it
        // gives the other one time to turn up if it were going to.
        QCOMPARE(fetches, 1);
        QTRY_VERIFY(again.reader()->hasImage(1));
        QVERIFY(!again.reader()->hasImage(0));
        // Turned on again, the shown post's images come (now from the cache folder).
        ui::PostListView::setLoadingImages(true);
        again.loadShownImages();
        QTRY_VERIFY(again.reader()->hasImage(0));
        // One hit for the whole test, so the second view got its picture without asking the server
        // again.
        QCOMPARE(server.hits("/pic.png"), 1);
    }

    void longPostArrivesPieceByPieceWhileTheWindowAnswers()
    {
        StoreFixture fixture;
        QString html = u"<div>"_s;
        // Ends just short of 1 MiB. The loop stops at 1,048,476 characters or more, and a
        // paragraph of 43 takes it to 1,048,518 at most. The closing line adds 26, which makes
        // 1,048,544 against 1,048,576.
        for (int i = 0; html.size() < 1024 * 1024 - 100; ++i) {
            html += u"<p>Paragraph %1 of a very long post.</p>"_s.arg(i);
        }
        html += u"<p>The very end.</p></div>"_s;
        fixture.add(u"Huge"_s, 1, html);
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 1);
        // Cleaned off the GUI thread; once it is, the start is there at once and the rest comes
        // over later turns of the loop.
        bool startAlone = false;
        connect(view.reader(), &ui::PostReaderView::contentShown, this, [&] {
            startAlone = paneText(view).contains(u"Paragraph 0 of a very long post."_s) &&
                         !view.reader()->isComplete() &&
                         !paneText(view).contains(u"The very end."_s);
        });
        // Connected after the lambda above, and Qt calls slots in the order they were connected.
        // So by the time the wait below ends, startAlone has been set from the state at the moment
        // of the signal.
        QSignalSpy shown(view.reader(), &ui::PostReaderView::contentShown);
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        // Nothing has run the event loop since the selection, so the cleaned text cannot have come
        // back yet.
        QVERIFY(!view.reader()->isComplete());
        QVERIFY(shown.wait(30000));
        QVERIFY(startAlone);
        int turns = 0;
        QTimer ticker;
        // A timer of 0 ms fires whenever the loop comes round, so `turns` tells how often the
        // window could have answered. It goes on running and is used again further down.
        connect(&ticker, &QTimer::timeout, [&] { ++turns; });
        ticker.start(0);
        QTRY_VERIFY_WITH_TIMEOUT(view.reader()->isComplete(), 30000);
        QVERIFY(turns > 1); // the loop ran between the pieces
        QVERIFY(paneText(view).contains(u"The very end."_s));
        QVERIFY(paneText(view).contains(u"episode.mp3"_s)); // the enclosures come last

        // Another post chosen while the long one still arrives: nothing of the long one follows
        // it, and its own enclosures show once.
        fixture.add(u"Brief"_s, 2, u"<p>A brief post.</p>"_s);
        QVERIFY(fixture.context().save());
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 2);
        // Brief is dated a day later, so it takes row 0 and Huge moves to row 1.
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        QCOMPARE(view.reader()->post()->title, u"Brief"_s);
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(1, 0));
        QCOMPARE(view.reader()->post()->title, u"Huge"_s);
        QVERIFY(shown.wait(30000));
        // The start of Huge is in the pane and the rest is still to come, which is the moment the
        // next selection has to interrupt.
        QVERIFY(!view.reader()->isComplete());
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        QCOMPARE(view.reader()->post()->title, u"Brief"_s);
        const int turnsBefore = turns;
        // A few more turns of the loop, in which a leftover piece of Huge would have had the
        // chance to be added.
        QTRY_VERIFY(turns > turnsBefore + 3);
        QVERIFY(view.reader()->isComplete());
        // Both posts have an enclosure of this name, so one added late by Huge would make the
        // count 2.
        QCOMPARE(paneText(view).count(u"episode.mp3"_s), 1);
        QVERIFY(!paneText(view).contains(u"very long post"_s));

        // Two long posts chosen one after the other: the second is cleaned once the first is,
        // and shown.
        QString second;
        // Just over the length that is still cleaned at once, so this post goes the slower way
        // too.
        while (second.size() <= ui::PostReaderView::maxCleanedInPlace) {
            second += u"<p>A paragraph of the second long post.</p>"_s;
        }
        fixture.add(u"Second"_s, 3, second);
        QVERIFY(fixture.context().save());
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 3);
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(2, 0)); // Huge
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0)); // Second
        // Second has the latest day, so the rows are now Second, Brief and Huge. The two
        // selections follow each other directly, which leaves Huge's cleaning no time to be shown
        // in between.
        QCOMPARE(view.reader()->post()->title, u"Second"_s);
        QTRY_VERIFY_WITH_TIMEOUT(paneText(view).contains(u"of the second long post"_s), 30000);
        QTRY_VERIFY(view.reader()->isComplete());
        QVERIFY(!paneText(view).contains(u"very long post"_s));
    }

    void aLongTableArrivesWithoutRepaintingWhatIsShown()
    {
        StoreFixture fixture;
        QString html = u"<table>"_s;
        // 10,000 cells numbered in reading order. The last is 999 * 10 + 9 = 9999, which is looked
        // for at the end to show that the whole table came.
        for (int row = 0; row < 1000; ++row) {
            html += u"<tr>"_s;
            for (int column = 0; column < 10; ++column) {
                html += u"<td>%1</td>"_s.arg(row * 10 + column);
            }
            html += u"</tr>"_s;
        }
        html += u"</table>"_s;
        fixture.add(u"Table"_s, 1, html);
        QVERIFY(fixture.context().save());
        // The same cleaning done here directly, only to learn how many pieces the pane will get.
        // The table has no addresses in it for the base to resolve.
        const std::size_t pieces =
            parsing::cleanPostHTML(html, QUrl(u"https://example.com/"_s)).pieces.size();
        QVERIFY(pieces > 10);
        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 1);
        // Paintings of the text while the second half of the pieces arrives, far below the
        // screen: none is needed.
        QTextDocument& document = *view.reader()->textView()->document();
        // The document was fetched before the post is selected and is asked again afterwards, so
        // this test needs the pane to fill the document it has and not to put in a new one.
        int paintings = 0;
        // Each piece adds a frame, so the number of frames tells how far the post has come. With
        // 20 pieces, a painting at 10 frames is not counted and one at 11 is. The comparison adds
        // 1 or 0.
        EventCounter painted(view.reader()->textView()->viewport(), QEvent::Paint, [&] {
            paintings += document.rootFrame()->childFrames().size() > qsizetype(pieces / 2);
        });
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(view.reader()->isComplete(), 60000);
        // A table per piece, and the enclosures' own.
        QCOMPARE(document.rootFrame()->childFrames().size(), qsizetype(pieces) + 1);
        QVERIFY(paneText(view).contains(u"9999"_s));
        QCOMPARE(paintings, 0);
    }

    // A long post is cleaned away from the GUI thread and shown when it is ready; the cleanings
    // here are held by the test and answered in the order of each row.
    void aNewerSelectionWinsOverAnOlderSlowerCleaning_data()
    {
        // "newer" is the title of the post chosen second. The order of the answers matters only
        // for "New", since the short post is never handed to the held cleaning.
        QTest::addColumn<QString>("newer");
        QTest::addColumn<bool>("newerAnsweredFirst");
        QTest::newRow("newer long post answered first") << u"New"_s << true;
        QTest::newRow("older answered first") << u"New"_s << false;
        QTest::newRow("newer short post, cleaned in place") << u"Short"_s << false;
    }

    void aNewerSelectionWinsOverAnOlderSlowerCleaning()
    {
        QFETCH(QString, newer);
        QFETCH(bool, newerAnsweredFirst);
        // Longer than is cleaned in place; each names itself in every paragraph.
        const auto longPost = [](const QString& name) {
            // The image comes first, so it is image 0 of either long post. Being inside the HTML,
            // it can load without a network.
            QString html = u"<p><img src=\"data:image/png;base64,"_s +
                           QString::fromLatin1(png(3, 3).toBase64()) + u"\" alt=\"dot\"></p>"_s;
            while (html.size() <= ui::PostReaderView::maxCleanedInPlace) {
                html += u"<p>%1 text, one paragraph of many.</p>"_s.arg(name);
            }
            return html;
        };
        StoreFixture fixture;
        fixture.add(u"Old"_s, 3, longPost(u"Old"_s));
        fixture.add(u"New"_s, 2, longPost(u"New"_s));
        fixture.add(u"Short"_s, 1, u"<p>Short text.</p>"_s);
        QVERIFY(fixture.context().save());

        // One cleaning the pane has asked for and not yet been given. QPromise can be moved but
        // not copied, so it is held through a shared pointer, which lets these records be copied
        // as a QList needs.
        struct Held
        {
            std::shared_ptr<QPromise<parsing::CleanPost>> promise;
            QString html;
            QUrl base;
        };

        QList<Held> held;
        // Does the real cleaning at last and completes the future the pane is waiting on. The
        // index is the order in which the cleanings were asked for: 0 for Old and 1 for New.
        const auto answer = [&](qsizetype index) {
            const Held& cleaning = held.at(index);
            cleaning.promise->addResult(parsing::cleanPostHTML(cleaning.html, cleaning.base));
            cleaning.promise->finish();
            QCoreApplication::sendPostedEvents(); // where the pane takes the answer
        };

        ui::PostListView view(fixture.context(), fixture.feed);
        // Put in place before a post is selected, so that Old is held as well. The future goes
        // back unfinished, and the promise must be started before a result can be added to it.
        view.reader()->setCleaning([&](QString html, QUrl base) {
            auto promise = std::make_shared<QPromise<parsing::CleanPost>>();
            promise->start();
            held.append({promise, std::move(html), std::move(base)});
            return promise->future();
        });
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ui::PostCardList& list = *view.cardList();
        QTRY_COMPARE(list.model()->rowCount(), 3);
        const int newerRow = newer == u"Old"_s ? 0 : (newer == u"New"_s ? 1 : 2);

        list.setCurrentIndex(list.model()->index(0, 0));
        // The long post has been handed over for cleaning once, and it stays unanswered until the
        // test says so.
        QCOMPARE(held.size(), 1);
        // Until its content is cleaned, the post's title and feed show, and nothing else.
        QVERIFY(paneText(view).contains(u"Old"_s));
        QVERIFY(paneText(view).contains(u"Harbour Notes"_s));
        QVERIFY(!paneText(view).contains(u"Old text"_s));
        QVERIFY(!view.reader()->isComplete());

        list.setCurrentIndex(list.model()->index(newerRow, 0));
        // True for New, which makes a second held cleaning. Short is cleaned in place, so the list
        // stays at one and only the older answer is left to give.
        const bool newerIsHeld = held.size() == 2;
        QCOMPARE(newerIsHeld, newer == u"New"_s);
        if (newerIsHeld && newerAnsweredFirst) {
            answer(1);
        }
        answer(0); // the older one, late
        QCOMPARE(view.reader()->post()->title, newer);
        QVERIFY2(!paneText(view).contains(u"Old text"_s), qPrintable(paneText(view)));
        if (newerIsHeld && !newerAnsweredFirst) {
            // The older answer has come and been dropped, and it must not be taken for the newer
            // one either: the newer text is still waiting for its own.
            QVERIFY(!paneText(view).contains(u"New text"_s));
            answer(1);
        }
        QVERIFY2(paneText(view).contains(newer + u" text"_s), qPrintable(paneText(view)));
        QVERIFY(!paneText(view).contains(u"Old text"_s));
        // The images of the post cleaned elsewhere are loaded once it shows.
        if (newerIsHeld) {
            QTRY_VERIFY(view.reader()->hasImage(0));
        }
    }

    void textAndLinksReadInLightAndDarkPalettes()
    {
        StoreFixture fixture;
        fixture.add(u"Colours"_s, 1, u"<p>Text <a href=\"https://example.com/\">link</a></p>"_s);
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.cardList()->model()->rowCount(), 1);
        view.cardList()->setCurrentIndex(view.cardList()->model()->index(0, 0));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
        dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
        dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
        dark.setColor(QPalette::Link, QColor(0x1a, 0x4f, 0xa0)); // too dark to read as it is
        // The document stays the same while the palette changes under it, so colours chosen for
        // the light palette must be worked out again for the dark one.
        for (const QPalette& palette : {QPalette(QColor(0xf0, 0xf0, 0xf0)), dark}) {
            // Set on the whole view and passed on by Qt to the pane inside it. The colours are
            // read straight afterwards, so they have to be up to date without a turn of the event
            // loop.
            view.setPalette(palette);
            const QTextDocument& document = *view.reader()->textView()->document();
            const QColor base = view.reader()->textView()->palette().color(QPalette::Base);
            bool sawLink = false;
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                // A fragment is a run of text in one format, so the link is checked apart from the
                // words before it.
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat format = it.fragment().charFormat();
                    // Without a colour of its own, text takes the pane's.
                    const QColor colour =
                        format.hasProperty(QTextFormat::ForegroundBrush)
                            ? format.foreground().color()
                            : view.reader()->textView()->palette().color(QPalette::Text);
                    sawLink = sawLink || format.isAnchor();
                    QVERIFY2(ui::contrastRatio(colour, base) >= ui::minimumTextContrast,
                             qPrintable(it.fragment().text() + u" "_s + colour.name() + u" on "_s +
                                        base.name()));
                }
            }
            // Without this the loop could pass with no link ever looked at, for instance if the
            // link had lost its address in the cleaning.
            QVERIFY(sawLink);
        }
    }
};

TRAMLO_TEST_MAIN(PostReaderTest)

#include "tst_reader.moc"
