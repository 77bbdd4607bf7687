// The post card's children and their conditions, and the post list's order, placeholder,
// geometry, painting and keyboard/mouse use of the link, over a real store file.

#include "OpenedURLs.h"
#include "support/TestMain.h"

#include "model/ModelContext.h"
#include "model/Store.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"
#include "ui/PostReaderView.h"
#include "ui/PostRowView.h"
#include "ui/Toolkit.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace tramlo;
using namespace Qt::StringLiterals;
using tramlo::test::OpenedURLs;

namespace {

// Checks how posts look and behave on screen: the symbols and colours of the toolkit, a single
// card, and the list of cards with its placeholder and reader. Card tests build a post in memory
// and hand it to a PostRowView, while list tests fill a StoreFixture, save its context and build a
// PostListView over that same context. The list follows changes of the context through the event
// loop, so a check after a save usually waits with a QTRY macro. Tests that open links hold an
// OpenedURLs first, which records the address. The default locale and the icon theme belong to the
// whole process, so tests set or restore them around their work.
QDateTime utc(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC);
}

// Finds a descendant at any depth by object name and by type, so QWidget accepts whatever class
// the child has while QLabel demands a label. The result is null when nothing matches, and many
// callers dereference it at once: the object names on the card are part of what these tests rely
// on.
template <typename T>
T* child(QWidget& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// The schemes a post's links may use, each caught before it reaches a program.
QStringList linkSchemes()
{
    // The last three are schemes that the card must refuse. They are caught as well, so that a
    // wrong opening is counted by the test instead of starting a program.
    return {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"ftp"_s, u"javascript"_s};
}

// A real store file in a temporary folder, and the feed whose posts are shown.
struct StoreFixture
{
    // Must stay declared before the store: members are destroyed in reverse order, so the store is
    // gone before the folder that holds its file is removed.
    QTemporaryDir dir;
    std::unique_ptr<model::Store> store;
    model::FeedPtr feed;

    StoreFixture()
    {
        // The result carries either a store or an error text, so the pointer is checked before the
        // first use.
        model::StoreOpenResult opened = model::Store::open(dir.filePath(u"store.sqlite"_s));
        store = std::move(opened.store);
        if (!store) {
            // A constructor can't end a test function the way QVERIFY does, and each later step
            // would use a null store, so the whole run stops here with the reason.
            qFatal("store did not open: %s", qPrintable(opened.error));
        }
        feed = model::makeFeed(u"https://example.com/feed.xml"_s, u"Example"_s);
        context().insert(feed);
        // The feed is saved by itself, so a view can be opened on it before a post exists. Posts
        // added later need a save of their own.
        context().save();
    }

    model::ModelContext& context() { return store->mainContext(); }

    model::PostPtr add(const QString& title,
                       std::optional<QDateTime> date,
                       std::int64_t orderIndex,
                       const QUuid& feedID = {})
    {
        // A null feedID, the default, means the fixture's own feed. Tests pass a fresh id to make
        // a post that the shown feed must ignore.
        auto post = model::makePost(feedID.isNull() ? feed->id : feedID,
                                    title,
                                    u"https://example.com/"_s + title,
                                    date,
                                    u"About "_s + title,
                                    orderIndex);
        context().insert(post);
        return post;
    }
};

// The box around the pixels in `area` that differ from the background (the top-left pixel).
QRect inkBounds(const QImage& shot, const QRect& area)
{
    // The corner pixel has to be plain background. Were a glyph to reach it, the comparison below
    // would turn round and count the background as ink.
    const QRgb background = shot.pixel(0, 0);
    QRect ink;
    // The area is clipped to the image, so a caller may pass a rectangle that reaches past the
    // edge. An area wholly outside it runs no loop and gives an empty result.
    for (int y = std::max(0, area.top()); y <= std::min(shot.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(shot.width() - 1, area.right()); ++x) {
            if (shot.pixel(x, y) != background) {
                // Uniting with a null rectangle gives the other one, so the first differing pixel
                // starts the box. Pixels at (3, 5) and (7, 2) give a box from (3, 2) to (7, 5), 5
                // wide and 4 high.
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    // Stays null when no pixel differs, which is why callers test isValid() before they read an
    // edge.
    return ink;
}

// Reads the model and not the screen, so it works on a view that was never shown. The titles come
// in row order, top to bottom.
QStringList titlesShown(const ui::PostListView& view)
{
    QStringList titles;
    const ui::PostListModel& posts = *view.postModel();
    for (int row = 0; row < posts.rowCount(); ++row) {
        titles << posts.post(row)->title;
    }
    return titles;
}

// Shows the list at 600 × 500 and scrolls it halfway once its cards are measured: the position
// reached, or -1 when the window never showed or the list never grew long enough to scroll.
int showScrolledHalfway(ui::PostListView& view)
{
    view.resize(600, 500);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        return -1;
    }
    QScrollBar& bar = *view.cardList()->verticalScrollBar();
    // The range grows while events are processed, so it is read again on each try. A maximum above
    // 1000 puts the halfway point at 500 or more, well away from both ends, where a lost position
    // could go unnoticed.
    if (!QTest::qWaitFor([&] { return bar.maximum() > 1000; })) {
        return -1;
    }
    bar.setValue(bar.maximum() / 2);
    // Returns what the bar accepted instead of the computed half, so callers compare like with
    // like. Their check for a value above 0 also catches the -1 of a failed setup.
    return bar.value();
}

} // namespace

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel is made linear first, then the three are weighted by how
    // bright they look.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](float value) {
            // Undoes the sRGB curve, with a straight piece near black and a power above it. A
            // channel of 0 stays 0, 1 stays 1, and 0.5 becomes about 0.214.
            return value <= 0.03928F ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has luminance 1 and black 0. Green counts most, blue
        // least.
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    // The added 0.05 keeps the divisor above zero for black. White on black gives 1.05 / 0.05 =
    // 21, the top of the range.
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    // The lighter colour is put on top whichever argument it came in, so the order of the two
    // colours doesn't matter and equal colours give 1.
    return std::max(first, second) / std::min(first, second);
}

// Sets the five roles given here and leaves the others, HighlightedText among them, as a default
// QPalette has them. A check that reads another role is therefore not testing a colour chosen
// here.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    return palette;
}

// Needs no store and no window: symbols are asked for by name and colours by role and palette, and
// the results are inspected directly. As usual in Qt Test, a slot ending in _data supplies the
// rows for the slot it is named after.
class ToolkitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void symbolsShowWithoutAnIconTheme_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"plus", "trash", "doc.text", "newspaper"}) {
            // The row's tag is the symbol's name too, so a failure says which symbol is absent.
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void symbolsShowWithoutAnIconTheme()
    {
        QFETCH(QString, name);
        // The current theme name is captured before it is changed. The guard puts it back on every
        // way out, including the early return of a failed QVERIFY, so later tests don't run under
        // the missing theme.
        const auto restoreTheme =
            qScopeGuard([theme = QIcon::themeName()] { QIcon::setThemeName(theme); });
        QIcon::setThemeName(u"no-such-theme"_s);
        const QIcon icon = ui::symbol(name);
        QVERIFY(!icon.isNull());
        // An icon can be non-null and still have nothing to draw at a given size, so the pixmap is
        // checked separately.
        QVERIFY(!icon.pixmap(24, 24).isNull());
        QVERIFY(!ui::tintedSymbol(name, Qt::red, 24, 1.0).isNull());
    }

    // A theme whose "user-trash" is the trash place and whose document icons are blank pages: the
    // delete action gets the theme's action icon, the newspaper our own drawing.
    void symbolsAreOfTheIntendedKind()
    {
        QTemporaryDir themes;
        // Each icon written below is one flat square whose colour tells which file was picked: red
        // for the delete action, green for the trash place, blue for the two document types.
        const QString root = themes.filePath(u"probe"_s);
        QDir().mkpath(root + u"/scalable/actions"_s);
        QDir().mkpath(root + u"/scalable/places"_s);
        QDir().mkpath(root + u"/scalable/mimetypes"_s);
        const auto write = [](const QString& path, const char* colour) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                  "<rect width='16' height='16' fill='") +
                       colour + "'/></svg>");
        };
        QFile index(root + u"/index.theme"_s);
        QVERIFY(index.open(QIODevice::WriteOnly));
        // An icon theme is searched through the folders that its index lists, each with a section
        // of its own. The scalable range of 8 to 512 covers the size of 16 asked for below.
        index.write("[Icon Theme]\nName=probe\nDirectories=scalable/actions,scalable/places,"
                    "scalable/mimetypes\n[scalable/actions]\nSize=16\nType=Scalable\n"
                    "MinSize=8\nMaxSize=512\n[scalable/places]\nSize=16\nType=Scalable\n"
                    "MinSize=8\nMaxSize=512\n[scalable/mimetypes]\nSize=16\nType=Scalable\n"
                    "MinSize=8\nMaxSize=512\n");
        // Closing flushes the buffered text to disk. The theme is looked up while this object
        // still exists, so without it the index could be read empty.
        index.close();
        write(root + u"/scalable/actions/edit-delete.svg"_s, "#ff0000");
        write(root + u"/scalable/places/user-trash.svg"_s, "#00ff00");
        write(root + u"/scalable/mimetypes/x-office-document.svg"_s, "#0000ff");
        write(root + u"/scalable/mimetypes/application-rss+xml.svg"_s, "#0000ff");
        // Both settings are process-wide and are captured before either is changed. They are
        // restored when the test is left, before the temporary theme folder, declared earlier, is
        // deleted.
        const auto restore =
            qScopeGuard([paths = QIcon::themeSearchPaths(), theme = QIcon::themeName()] {
                QIcon::setThemeSearchPaths(paths);
                QIcon::setThemeName(theme);
            });
        // Replaces the list of search paths instead of extending it, so that a theme installed on
        // the machine isn't found through it. The path is the folder that contains the theme's
        // folder, not the theme itself.
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(u"probe"_s);
        // One pixel is enough to identify a flat icon. The middle is used because it stays clear
        // of any smoothing at the edges.
        const auto centre = [](const QString& name) {
            const QImage image = ui::symbol(name).pixmap(16, 16).toImage();
            return image.pixelColor(8, 8);
        };
        // Red means that the action icon won. Green would mean that the trash place was taken for
        // the delete action.
        QCOMPARE(centre(u"trash"_s), QColor(0xff, 0x00, 0x00));
        // The drawing's own colour isn't fixed here, only that it is not the blue of the blank
        // pages.
        QVERIFY(centre(u"newspaper"_s) != QColor(0x00, 0x00, 0xff));
        // A null icon would pass the comparison above, since its missing pixel isn't blue either.
        // This check closes that gap.
        QVERIFY(!ui::symbol(u"newspaper"_s).isNull());
    }

    // An unknown name yields a null icon and no substitute picture, so a caller can tell a
    // misspelt name from a real symbol.
    void unknownSymbolIsEmpty() { QVERIFY(ui::symbol(u"no.such.symbol"_s).isNull()); }

    void textColoursReadOnCardsInLightAndDark_data()
    {
        QTest::addColumn<QPalette>("palette");
        // The factory hands ownership to the caller, hence the unique_ptr. Taking the light
        // palette from Fusion keeps the row independent of the desktop's own colours.
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
        QTest::newRow("light") << fusion->standardPalette();
        QTest::newRow("dark") << darkPalette();
    }

    // Looks up the role colours for one palette and measures each text colour against the surfaces
    // it is drawn on. A new surface or text role needs its own pair here, because a colour that
    // reads on the card may fail on the window.
    void textColoursReadOnCardsInLightAndDark()
    {
        QFETCH(QPalette, palette);
        using ui::ColourRole;
        const QColor card = ui::roleColour(ColourRole::ControlBackground, palette);
        const QColor window = ui::roleColour(ColourRole::WindowBackground, palette);
        // The two surfaces must differ, yet by a ratio below 1.5, so the card stands out gently.
        // The checks further down need both, as text is drawn on either one.
        QVERIFY(card != window);
        QVERIFY(contrast(card, window) < 1.5); // a card, not a hole in the window
        // Main text is held to 7:1, the stricter WCAG level AAA, while the other texts below need
        // 4.5:1.
        QVERIFY(contrast(ui::roleColour(ColourRole::Primary, palette), card) >= 7);
        // Every text reads at WCAG AA (4.5:1) where it is drawn: dates and links on the cards,
        // links and placeholders on the window, messages on the window.
        const QColor secondary = ui::roleColour(ColourRole::Secondary, palette);
        const QColor accent = ui::roleColour(ColourRole::Accent, palette);
        // The measured ratio is passed as the message, so a failure shows how far the colour is
        // from the limit.
        QVERIFY2(contrast(secondary, card) >= 4.5,
                 qPrintable(QString::number(contrast(secondary, card))));
        QVERIFY2(contrast(secondary, window) >= 4.5,
                 qPrintable(QString::number(contrast(secondary, window))));
        QVERIFY2(contrast(accent, card) >= 4.5,
                 qPrintable(QString::number(contrast(accent, card))));
        QVERIFY2(contrast(accent, window) >= 4.5,
                 qPrintable(QString::number(contrast(accent, window))));
        QVERIFY(contrast(ui::roleColour(ColourRole::Error, palette), window) >= 4.5);
        // The selected sidebar row: its title and address on the selection's fill.
        const QColor fill = ui::selectionFill(palette);
        // The text colour comes straight from the palette while the fill comes from the toolkit,
        // so this checks that the toolkit's fill suits whatever highlighted text the palette
        // brings.
        const QColor onFill = palette.color(QPalette::HighlightedText);
        QVERIFY2(contrast(onFill, fill) >= 4.5,
                 qPrintable(QString::number(contrast(onFill, fill))));
        // Being readable isn't enough: secondary text must also be distinguishable from primary
        // text.
        QVERIFY(ui::roleColour(ColourRole::Secondary, palette) !=
                ui::roleColour(ColourRole::Primary, palette));
    }
};

// Tests one card at a time on posts that are never stored. Texts and line breaks can be asked for
// without showing the card, while checks of visibility, focus or layout show it or give it a size
// first.
class PostRowViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    // Runs before each test and each data row. One test below switches the process-wide default
    // locale to German, and without this reset the tests after it would see German dates.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void childrenAppearUnderTheirConditions_data()
    {
        QTest::addColumn<bool>("hasDate");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("showsDate");
        QTest::addColumn<bool>("showsDescription");
        QTest::addColumn<bool>("showsLink");

        const std::optional<QString> some = u"A short description."_s;
        // An optional that holds an empty string, unlike the next one, which holds nothing. The
        // card tells them apart: the first keeps its description child, the second hides it.
        const std::optional<QString> empty = QString();
        const std::optional<QString> absent;
        const QString web = u"https://example.com/post"_s;
        QTest::newRow("everything") << true << some << web << true << true << true;
        QTest::newRow("no date") << false << some << web << false << true << true;
        QTest::newRow("empty description is kept") << true << empty << web << true << true << true;
        QTest::newRow("absent description") << true << absent << web << true << false << true;
        QTest::newRow("unusable link")
            << true << some << u"file:///etc/passwd"_s << true << true << false;
        // No date, no description and no usable link leave the title, with the dot beside it, as
        // the card's whole content.
        QTest::newRow("title only") << false << absent << QString() << false << false << false;
    }

    // Checks which children are visible and then measures the gaps between the visible ones, so
    // the same code covers each combination of present and absent parts.
    void childrenAppearUnderTheirConditions()
    {
        QFETCH(bool, hasDate);
        QFETCH(std::optional<QString>, description);
        QFETCH(QString, link);
        auto post = model::makePost(QUuid::createUuid(),
                                    u"A title"_s,
                                    link,
                                    hasDate ? std::optional(utc(2003, 6, 10)) : std::nullopt,
                                    description,
                                    0);
        ui::PostRowView card(post);
        // A card's height follows from its width, so the width is chosen first. The exact height
        // matters for the last check, which measures the space under the final child.
        card.resize(400, card.heightForWidth(400));
        card.show();

        QWidget* title = child<QWidget>(card, "title");
        QVERIFY(title && title->isVisible());
        // 10 on all four sides: the text touches neither the top nor the trailing edge. The
        // unread dot comes first, then the title.
        QWidget* dot = child<QWidget>(card, "unreadDot");
        QVERIFY(dot && dot->isVisible());
        QCOMPARE(dot->geometry().topLeft(), QPoint(10, 10));
        // QRect::right() is the last column inside the rectangle, hence the extra 1 before the gap
        // of 8. A dot 8 wide starting at 10 would end at 17, and the title would start at 26.
        QCOMPARE(title->geometry().topLeft(), QPoint(dot->geometry().right() + 1 + 8, 10));
        // The last column of a card 400 wide is 399, so with a margin of 10 the title ends at 389.
        QCOMPARE(title->geometry().right(), card.width() - 1 - 10);
        // A hidden child isn't placed by the layout, so its geometry is compared only when it is
        // shown.
        if (QWidget* text = child<QWidget>(card, "description"); text->isVisible()) {
            QCOMPARE(text->geometry().right(), card.width() - 1 - 10);
        }
        QTEST(child<QLabel>(card, "date")->isVisible(), "showsDate");
        QTEST(child<QWidget>(card, "description")->isVisible(), "showsDescription");
        QTEST(child<QWidget>(card, "link")->isVisible(), "showsLink");
        QCOMPARE(card.accessibleName(), u"A title"_s);

        // The children stand 12 apart, and the last one 10 above the card's bottom edge.
        QWidget* previous = title;
        for (const char* name : {"date", "description", "link"}) {
            QWidget* next = child<QWidget>(card, name);
            // Hidden children are skipped and `previous` stays on the last visible one, so an
            // absent part must not leave a double gap. With a bottom edge at 29, the next child
            // starts at 29 + 1 + 12 = 42.
            if (next->isVisible()) {
                QCOMPARE(next->y(), previous->geometry().bottom() + 1 + 12);
                previous = next;
            }
        }
        // `previous` is now the lowest visible child, whichever that is. If it ends at 99, the
        // card is 110 high.
        QCOMPARE(card.height(), previous->geometry().bottom() + 1 + 10);
    }

    void dateIsTheLongCalendarDateOfTheUsersLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        // The expected texts are written out, not built with QLocale, so a change from the long to
        // another date format is noticed.
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << u"Tuesday, June 10, 2003"_s;
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany)
                               << u"Dienstag, 10. Juni 2003"_s;
    }

    void dateIsTheLongCalendarDateOfTheUsersLocale()
    {
        QFETCH(QLocale, locale);
        // Set before the card is built, because the label's text is read straight after
        // construction. The init() slot undoes it for the next row.
        QLocale::setDefault(locale);
        auto post = model::makePost(
            QUuid::createUuid(), u"T"_s, QString(), utc(2003, 6, 10, 23), std::nullopt, 0);
        ui::PostRowView card(post);
        QTEST(child<QLabel>(card, "date")->text(), "expected");
    }

    void readMoreOnlyForWebAndMailAddresses_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("usable");
        QTest::newRow("http") << u"http://example.com/a"_s << true;
        QTest::newRow("https") << u"https://example.com/a?b=c#d"_s << true;
        // Schemes are case-insensitive, and QUrl turns them into lower case when it parses an
        // address.
        QTest::newRow("upper-case scheme") << u"HTTPS://EXAMPLE.COM/"_s << true;
        QTest::newRow("mailto") << u"mailto:editor@example.com"_s << true;
        QTest::newRow("surrounding spaces") << u"  https://example.com/a  "_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("ftp") << u"ftp://example.com/a"_s << false;
        QTest::newRow("custom handler") << u"tramlo-helper://run?x=1"_s << false;
        // The scheme alone isn't enough. Three slashes leave the host empty, so this web address
        // leads nowhere, just as the bare "mailto:" below names no recipient.
        QTest::newRow("no host") << u"https:///path"_s << false;
        QTest::newRow("mailto without address") << u"mailto:"_s << false;
        QTest::newRow("relative") << u"/2024/01/post.html"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces only") << u"   "_s << false;
    }

    // Four answers have to agree for each address: the parsed URL, the visibility of the link, the
    // result of openLink() and the number of addresses opened.
    void readMoreOnlyForWebAndMailAddresses()
    {
        QFETCH(QString, link);
        QFETCH(bool, usable);
        QCOMPARE(ui::PostRowView::readMoreURL(link).has_value(), usable);

        // Must exist before openLink() is called, otherwise a usable address would go to the
        // desktop's browser or mail program.
        OpenedURLs opened(linkSchemes());
        auto post = model::makePost(QUuid::createUuid(), u"T"_s, link, std::nullopt, u"D"_s, 0);
        ui::PostRowView card(post);
        // The card is never shown here, so isVisible() would be false for each child.
        // isVisibleTo() asks whether the link would appear if the card did.
        QCOMPARE(child<QWidget>(card, "link")->isVisibleTo(&card), usable);
        QCOMPARE(card.openLink(), usable);
        QCOMPARE(opened.urls.size(), usable ? 1 : 0);
    }

    void linkIsReachedByTabAndOpenedByKeyOrClick_data()
    {
        QTest::addColumn<int>("key"); // 0: a mouse click
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("click") << 0;
    }

    // Puts a focusable label before the card and walks from it to the link with one Tab, then
    // activates the link in the way the row asks for.
    void linkIsReachedByTabAndOpenedByKeyOrClick()
    {
        QFETCH(int, key);
        OpenedURLs opened(linkSchemes());
        auto post = model::makePost(QUuid::createUuid(),
                                    u"T"_s,
                                    u"https://example.com/post"_s,
                                    std::nullopt,
                                    std::nullopt,
                                    0);
        QWidget window;
        auto* before = new QLabel(u"before"_s, &window);
        // A label takes no focus by default. With this policy it gives the Tab key a known
        // starting point ahead of the card.
        before->setFocusPolicy(Qt::StrongFocus);
        auto* card = new ui::PostRowView(post, &window);
        // There is no layout in this window, so the card is placed below the label and sized by
        // hand. The window owns both children.
        card->move(0, 30);
        card->resize(400, card->heightForWidth(400));
        window.resize(400, 200);
        window.show();
        // Focus can be given reliably only once the window is on screen, so the wait comes before
        // setFocus().
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        before->setFocus();

        QWidget* link = child<QWidget>(*card, "link");
        QCOMPARE(link->accessibleName(), u"Read More"_s);
        QTest::keyClick(&window, Qt::Key_Tab);
        // A single Tab must land on the link, which means that nothing else on the card may take a
        // place in the tab order before it.
        QTRY_COMPARE(QApplication::focusWidget(), link);
        if (key != 0) {
            QTest::keyClick(link, Qt::Key(key));
        } else {
            QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        }
        // Compares the whole list, so an action that opens the address twice fails just like one
        // that opens nothing.
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(u"https://example.com/post"_s)});
    }

    void descriptionStopsAfterThreeLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << u"One line."_s << 1 << false;
        QTest::newRow("long") << u"word "_s.repeated(200) << 3 << true;
        // Has no space to break at, so the line must be broken inside the word instead of running
        // past the edge.
        QTest::newRow("one long word") << u"x"_s.repeated(2000) << 3 << true;
        QTest::newRow("a whole article")
            << u"Lorem ipsum dolor sit amet. "_s.repeated(8000) << 3 << true;
        // Line breaks in the text count as lines too: five short ones are cut to three and marked
        // with an ellipsis although each would fit the width.
        QTest::newRow("many short lines") << u"a\nb\nc\nd\ne"_s << 3 << true;
        // The limit itself is allowed. Three lines fit without an ellipsis because nothing is left
        // out.
        QTest::newRow("exactly three lines") << u"a\nb\nc"_s << 3 << false;
        // An empty description takes no lines and therefore no height.
        QTest::newRow("empty") << QString() << 0 << false;
    }

    void descriptionStopsAfterThreeLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        auto post = model::makePost(QUuid::createUuid(), u"T"_s, QString(), std::nullopt, text, 0);
        ui::PostRowView card(post);
        auto* description = child<ui::ElidedTextView>(card, "description");
        // The width is passed in, so the card needs neither a size nor a window to work out its
        // line breaks.
        const QStringList shown = description->visibleLines(300);
        QCOMPARE(shown.size(), lines);
        // The emptiness test comes first because last() must not be called on an empty list.
        // U+2026 is the ellipsis character.
        QCOMPARE(!shown.isEmpty() && shown.last().endsWith(QChar(0x2026)), elided);
        // The height must follow from the same line count that is shown. With a line spacing of
        // 17, three lines need 51 and none need 0.
        QCOMPARE(description->heightForWidth(300),
                 lines * QFontMetrics(description->font()).lineSpacing());
    }

    void linesStartAtTheLeadingEdge_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("startsRight");
        const QString hebrew = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD."_s;
        QTest::newRow("left to right") << Qt::LeftToRight << u"Short."_s << false;
        QTest::newRow("Hebrew in a right-to-left window") << Qt::RightToLeft << hebrew << true;
        // Each paragraph reads from its own start, whatever the window's direction.
        QTest::newRow("Hebrew in a left-to-right window") << Qt::LeftToRight << hebrew << true;
        QTest::newRow("Latin in a right-to-left window") << Qt::RightToLeft << u"Short."_s << false;
        // Digits alone have no direction of their own: the window's decides.
        QTest::newRow("digits in a right-to-left window") << Qt::RightToLeft << u"2024"_s << true;
    }

    // Paints the description into an image and finds out from the ink at which side its text
    // starts, so it tests what is drawn and not just a flag.
    void linesStartAtTheLeadingEdge()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QString, text);
        QFETCH(bool, startsRight);
        auto post = model::makePost(QUuid::createUuid(), u"T"_s, {}, std::nullopt, text, 0);
        ui::PostRowView card(post);
        // Setting the direction on the card stands in for a window with that direction, and comes
        // before the size and the painting that depend on it.
        card.setLayoutDirection(direction);
        card.resize(400, card.heightForWidth(400));
        auto* description = child<ui::ElidedTextView>(card, "description");
        // Grabs the description alone, so that the dot, the title and the link add no ink of their
        // own.
        const QImage shot = description->grab().toImage();
        const QRect ink = inkBounds(shot, QRect(QPoint(), shot.size()));
        QVERIFY(ink.isValid());
        // Short texts are used so that their ink stays near the side where they start. In an image
        // 380 wide, text from the right must reach past column 285, and text from the left must
        // begin before column 95.
        if (startsRight) {
            QVERIFY2(ink.right() > shot.width() * 3 / 4, qPrintable(QString::number(ink.right())));
        } else {
            QVERIFY2(ink.left() < shot.width() / 4, qPrintable(QString::number(ink.left())));
        }
    }

    // A Hebrew sentence wrapped so that its last line holds only a Latin word and the full stop:
    // laid out as one right-to-left paragraph, the stop stands left of the word, and the line
    // ends at the right edge. Laid out line by line, the line would read "Qt." from the left.
    void wrappedRightToLeftLineKeepsTheParagraphsOrder()
    {
        const QString hebrew = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "_s;
        const QString text = hebrew.repeated(3) + u"QTQTQT."_s;
        auto post = model::makePost(QUuid::createUuid(), u"T"_s, {}, std::nullopt, text, 0);
        ui::PostRowView card(post);
        auto* description = child<ui::ElidedTextView>(card, "description");
        // Just wide enough for the Hebrew words, so the Latin word goes to a line of its own.
        const QFontMetrics metrics(description->font());
        // The 4 extra pixels give the Hebrew words a little slack, but not enough for the Latin
        // word to fit beside them.
        const int width = metrics.horizontalAdvance(hebrew.repeated(3)) + 4;
        const QStringList lines = description->visibleLines(width);
        // Confirms that the text wrapped as planned. The pixel checks below look at the second
        // line and would mean nothing if there were one line or three.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.last(), u"QTQTQT."_s);
        // Uses the same width as visibleLines() above, so the painted lines break where the listed
        // ones do.
        description->resize(width, description->heightForWidth(width));
        const QImage shot = description->grab().toImage();
        const int lineHeight = metrics.lineSpacing();
        // The band of the second line starts one line spacing down and is one line spacing high.
        const QRect lastLine(0, lineHeight, shot.width(), lineHeight);
        const QRect ink = inkBounds(shot, lastLine);
        QVERIFY(ink.isValid());
        // Right-to-left text begins at the right edge, so the ink must come within a few pixels of
        // it.
        QVERIFY2(ink.right() > shot.width() - 8, qPrintable(QString::number(ink.right())));
        // The leftmost ink is the full stop: it sits low on the line, unlike a capital letter.
        const QRect leftmost = inkBounds(shot, QRect(ink.left(), lastLine.top(), 2, lineHeight));
        QVERIFY2(
            leftmost.height() < metrics.capHeight() / 2,
            qPrintable(QStringLiteral("%1 of %2").arg(leftmost.height()).arg(metrics.capHeight())));
    }

    // Unlike the description, the title has no line limit. Its 600 characters need more than three
    // lines at a width of 300, and no ellipsis may appear.
    void longTitleWrapsWithoutLimit()
    {
        const QString title = u"A rather long title "_s.repeated(30);
        auto post = model::makePost(QUuid::createUuid(), title, {}, std::nullopt, std::nullopt, 0);
        ui::PostRowView card(post);
        auto* shown = child<ui::ElidedTextView>(card, "title");
        const QStringList lines = shown->visibleLines(300);
        QVERIFY(lines.size() > 3);
        QVERIFY(!lines.last().endsWith(QChar(0x2026)));
        // Joining the lines must give back the whole title, so no word was dropped at a break.
        // Both sides are simplified because the spaces around a break may be kept or not.
        QCOMPARE(lines.join(u' ').simplified(), title.simplified());
    }

    // The whole card follows its post's direction: the unread dot, the date and the link sit at
    // the edge where the title starts, in either window direction.
    void cardIsMirroredWholeByItsPostsDirection_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("window");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("mirrored");
        const QString hebrew = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_s;
        QTest::newRow("Latin, left-to-right window")
            << Qt::LeftToRight << u"Hello"_s << u"World"_s << false;
        QTest::newRow("Hebrew, left-to-right window")
            << Qt::LeftToRight << hebrew << hebrew << true;
        QTest::newRow("Hebrew, right-to-left window")
            << Qt::RightToLeft << hebrew << hebrew << true;
        QTest::newRow("Latin, right-to-left window")
            << Qt::RightToLeft << u"Hello"_s << u"World"_s << false;
        // A title of digits has no direction: the description's decides.
        QTest::newRow("digits then Hebrew") << Qt::LeftToRight << u"2024"_s << hebrew << true;
    }

    // Compares the card's own idea of its direction with where the dot, the date and the link
    // really end up. The window's direction is set as well, to show that the post's text outweighs
    // it.
    void cardIsMirroredWholeByItsPostsDirection()
    {
        QFETCH(Qt::LayoutDirection, window);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(bool, mirrored);
        auto post = model::makePost(QUuid::createUuid(),
                                    title,
                                    u"https://example.com/a"_s,
                                    utc(2024, 1, 2),
                                    description,
                                    0);
        ui::PostRowView card(post);
        card.setLayoutDirection(window);
        card.resize(500, card.heightForWidth(500));
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.contentDirection(), mirrored ? Qt::RightToLeft : Qt::LeftToRight);

        const QRect dot = child<QWidget>(card, "unreadDot")->geometry();
        const QRect shownTitle = child<QWidget>(card, "title")->geometry();
        auto* date = child<QLabel>(card, "date");
        // The label's rectangle doesn't tell where its text sits inside it, so the position of the
        // date is taken from the painted ink.
        const QImage dateShot = date->grab().toImage();
        const QRect dateInk = inkBounds(dateShot, QRect(QPoint(), dateShot.size()));
        QVERIFY(dateInk.isValid());
        const QRect link = card.linkGeometry();
        // An empty rectangle would make the edge comparisons below meaningless, so it is ruled out
        // first.
        QVERIFY(link.isValid());
        if (mirrored) {
            QVERIFY2(dot.left() > shownTitle.right(), "the dot is not at the right");
            QVERIFY2(dateInk.right() > dateShot.width() * 3 / 4,
                     qPrintable(QStringLiteral("%1 %2 %3")
                                    .arg(dateInk.left())
                                    .arg(dateInk.right())
                                    .arg(dateShot.width())));
            QVERIFY2(link.right() > card.width() * 3 / 4, "the link is not at the right");
            // The arrow has to point the way the text reads: U+2190 points left on a mirrored
            // card, and U+2192 in the other branch points right.
            QVERIFY(child<ui::ReadMoreLink>(card, "link")->text().contains(QChar(0x2190)));
        } else {
            QVERIFY2(dot.right() < shownTitle.left(), "the dot is not at the left");
            QVERIFY2(dateInk.left() < dateShot.width() / 4, "the date is not at the left");
            QVERIFY2(link.left() < card.width() / 4, "the link is not at the left");
            QVERIFY(child<ui::ReadMoreLink>(card, "link")->text().contains(QChar(0x2192)));
        }
    }
};

// Runs the whole path from the store through the model to the painted and clickable cards. Each
// test builds its own fixture before its view, so the context outlives the view that refers to it.
class PostListViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void init()
    {
        // Any warning fails the test, except one that contains "propagateSizeHints". The lookahead
        // refuses to match such a message, for example a platform plugin saying that it does not
        // support propagateSizeHints(). The pattern is set here so that it applies to each test.
        QTest::failOnWarning(QRegularExpression(u"^(?!.*propagateSizeHints).*"_s));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Posts are inserted out of order on purpose. The two of 2 January tie on date, so their
    // document positions 1 and 3 decide, and the undated ones follow positions 2 and 4 in the same
    // way.
    void postsComeNewestFirstThenInDocumentOrderUndatedWhereFirstSeen()
    {
        StoreFixture fixture;
        const QUuid otherFeed = QUuid::createUuid();
        fixture.add(u"undated second"_s, std::nullopt, 4);
        fixture.add(u"older, later in document"_s, utc(2024, 1, 2), 3);
        // Its date in 2030 would put it above the dated posts here, so it would be seen if the
        // list didn't filter by feed.
        fixture.add(u"other feed"_s, utc(2030, 1, 1), 0, otherFeed);
        fixture.add(u"newest"_s, utc(2024, 1, 3), 5);
        fixture.add(u"undated first"_s, std::nullopt, 2);
        fixture.add(u"older, earlier in document"_s, utc(2024, 1, 2), 1);
        QVERIFY(fixture.context().save());

        ui::PostListView view(fixture.context(), fixture.feed);
        QCOMPARE(view.feed(), fixture.feed);
        // Undated posts stand where they were first seen: just now, so above the dated ones.
        QTRY_COMPARE(titlesShown(view),
                     (QStringList{u"undated first"_s,
                                  u"undated second"_s,
                                  u"newest"_s,
                                  u"older, earlier in document"_s,
                                  u"older, later in document"_s}));
    }

    void aScreenReaderHearsTheStateAndAShortSummaryNotTheWholeBody()
    {
        StoreFixture fixture;
        // Built directly and not with add(), which would give it a short "About" text. This body
        // has 51,200 characters, far too much to be read aloud for one row.
        const model::PostPtr post = model::makePost(fixture.feed->id,
                                                    u"Long read"_s,
                                                    u"https://example.com/long"_s,
                                                    utc(2024, 3, 5),
                                                    QString(50 * 1024, u'x'),
                                                    0);
        fixture.context().insert(post);
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        QTRY_COMPARE(view.postModel()->rowCount(), 1);
        const QModelIndex card = view.postModel()->index(0);
        QCOMPARE(card.data(Qt::AccessibleTextRole).toString(), u"Long read"_s);
        const QString spoken = card.data(Qt::AccessibleDescriptionRole).toString();
        // State, date and body come in this order, each ended by a full stop, so a listener learns
        // first whether the post is unread.
        QVERIFY2(spoken.startsWith(u"Unread. Tuesday, March 5, 2024. xxx"_s),
                 qPrintable(spoken.left(80)));
        QVERIFY2(spoken.size() < 400, qPrintable(QString::number(spoken.size())));
        // Cut text must end in an ellipsis, so that the listener knows there is more.
        QVERIFY(spoken.endsWith(QChar(0x2026)));

        // No save is called after these two changes: the description must take up both flags all
        // the same.
        fixture.context().setRead(post, true);
        fixture.context().setStarred(post, true);
        QTRY_VERIFY(card.data(Qt::AccessibleDescriptionRole)
                        .toString()
                        .startsWith(u"Read. Starred. Tuesday, March 5, 2024."_s));
    }

    // Follows the view through three states, from no posts to one and back to none, without
    // rebuilding it. In each state exactly one of the placeholder and the card list may be
    // visible.
    void placeholderWhileTheFeedHasNoPosts()
    {
        StoreFixture fixture;
        // The store isn't empty, but the shown feed is. A placeholder that looked at all posts
        // together would not appear here.
        fixture.add(u"of another feed"_s, utc(2024, 1, 1), 0, QUuid::createUuid());
        QVERIFY(fixture.context().save());

        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.hasPosts());
        QVERIFY(view.placeholder()->isVisible());
        QVERIFY(!view.cardList()->isVisible());
        QCOMPARE(view.placeholder()->title(), u"No Posts"_s);
        QCOMPARE(view.placeholder()->description(), u"This feed doesn't have any posts yet"_s);

        // A refresh that brings posts shows them without any action of the user ...
        auto post = fixture.add(u"arrived"_s, utc(2024, 1, 1), 0);
        QVERIFY(fixture.context().save());
        QTRY_VERIFY(view.cardList()->isVisible());
        QVERIFY(!view.placeholder()->isVisible());
        QCOMPARE(titlesShown(view), QStringList{u"arrived"_s});

        // ... and one that leaves none brings the placeholder back.
        fixture.context().remove(post);
        QVERIFY(fixture.context().save());
        QTRY_VERIFY(view.placeholder()->isVisible());
        QVERIFY(!view.cardList()->isVisible());
    }

    // Removes the old posts and adds new ones before a single save, as a refresh does, and expects
    // the list to end with just the new titles.
    void refreshReplacesTheCards()
    {
        StoreFixture fixture;
        std::vector<model::PostPtr> old;
        for (int index = 0; index < 3; ++index) {
            // Undated, so an old card left behind would stand above the new ones, which have
            // dates, and spoil the comparison.
            old.push_back(fixture.add(u"old %1"_s.arg(index), std::nullopt, index));
        }
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        QTRY_COMPARE(titlesShown(view).size(), 3);

        for (const model::PostPtr& post : old) {
            fixture.context().remove(post);
        }
        // Dated alike, so document order decides however slowly the two are added.
        fixture.add(u"new 0"_s, utc(2024, 1, 1), 0);
        fixture.add(u"new 1"_s, utc(2024, 1, 1), 1);
        QVERIFY(fixture.context().save());
        QTRY_COMPARE(titlesShown(view), (QStringList{u"new 0"_s, u"new 1"_s}));
    }

    void refreshOfAnotherFeedLeavesTheCardsAlone()
    {
        StoreFixture fixture;
        for (int index = 0; index < 30; ++index) {
            // Each post is a day older than the one before it, so the rows come in the order of
            // the index.
            fixture.add(u"Post %1"_s.arg(index), utc(2024, 1, 1).addDays(-index), index);
        }
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        const int scrolled = showScrolledHalfway(view);
        QVERIFY(scrolled > 0);
        const QScrollBar& bar = *view.cardList()->verticalScrollBar();

        // Both spies are attached before the change, since a spy records only what is emitted
        // after it was created.
        QSignalSpy resets(view.postModel(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(&fixture.context(), &model::ModelContext::postsChanged);
        fixture.add(u"elsewhere"_s, utc(2025, 1, 1), 0, QUuid::createUuid());
        QVERIFY(fixture.context().save());
        // Proves that the context did announce the change. Without this wait, the count of zero
        // resets below could merely mean that nothing had happened yet.
        QTRY_VERIFY(!changed.isEmpty());
        // Lets work that the view queued in response run before the counts are read.
        QCoreApplication::processEvents();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(bar.value(), scrolled);
    }

    // Replaces all 30 posts by 30 others with similarly short titles, so the content ends up long
    // enough for the old scroll position to be reachable again.
    void refreshKeepsTheReadingPosition()
    {
        StoreFixture fixture;
        std::vector<model::PostPtr> old;
        for (int index = 0; index < 30; ++index) {
            old.push_back(
                fixture.add(u"Old %1"_s.arg(index), utc(2024, 1, 1).addDays(-index), index));
        }
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        const int scrolled = showScrolledHalfway(view);
        QVERIFY(scrolled > 0);
        const QScrollBar& bar = *view.cardList()->verticalScrollBar();

        for (const model::PostPtr& post : old) {
            fixture.context().remove(post);
        }
        for (int index = 0; index < 30; ++index) {
            fixture.add(u"New %1"_s.arg(index), utc(2024, 2, 1).addDays(-index), index);
        }
        QVERIFY(fixture.context().save());
        // value(0) gives an empty string when the list has no rows, so a try that falls between
        // the removal and the new rows does not go out of range.
        QTRY_COMPARE(titlesShown(view).value(0), u"New 0"_s);
        // Waits, because the position can be reached again only when the new cards have made the
        // range long enough.
        QTRY_COMPARE(bar.value(), scrolled);
    }

    void cardsKeepTheirPaddingAndGaps()
    {
        StoreFixture fixture;
        for (int index = 0; index < 3; ++index) {
            // The dates run from 3 down to 1 January, so row and index agree.
            fixture.add(u"Post %1"_s.arg(index), utc(2024, 1, 3 - index), index);
        }
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        // High enough for the three short cards to be laid out without scrolling, which would
        // shift their tops.
        view.resize(600, 1200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ui::PostCardList& list = *view.cardList();
        QTRY_COMPARE(list.model()->rowCount(), 3);
        // Card heights are found after the rows exist. Once the last card has a valid rectangle,
        // the positions above it can be measured too.
        QTRY_VERIFY(list.cardRect(list.model()->index(2, 0)).isValid());

        // The viewport leaves out any scroll bar, so it is the width that the cards have to share
        // with their padding.
        const int width = list.viewport()->width();
        QRect previous;
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = list.model()->index(row, 0);
            const QRect card = list.cardRect(index);
            QCOMPARE(card.left(), 24);
            // In a viewport 600 wide, the card covers columns 24 to 575.
            QCOMPARE(card.right(), width - 24 - 1);
            QCOMPARE(card.height(), list.cardHeight(index, card.width()));
            // The first card has 24 above it and the others 20. If one card ends at 123, the next
            // starts at 123 + 1 + 20 = 144.
            QCOMPARE(card.top(), row == 0 ? 24 : previous.bottom() + 1 + 20);
            previous = card;
        }
        // A row's visual rectangle includes the space around the card, whereas cardRect() is the
        // card alone. Their difference at the last row is the padding at the bottom of the list.
        const QRect lastRow = list.visualRect(list.model()->index(2, 0));
        QCOMPARE(lastRow.bottom() - previous.bottom(), 24);
    }

    void cardsArePaintedOnTheWindowWithRoundedCorners_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Grabs the whole window and samples single pixels at known distances from the card's corners,
    // then counts the ink where the title belongs.
    void cardsArePaintedOnTheWindowWithRoundedCorners()
    {
        QFETCH(bool, dark);
        StoreFixture fixture;
        fixture.add(u"A post with a title"_s, utc(2024, 5, 1), 0);
        QVERIFY(fixture.context().save());
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
        QPalette palette = fusion->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
            palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
            palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
            palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        }
        // Inside a window, away from its corner, as the main window holds it beside the sidebar.
        QWidget window;
        window.setPalette(palette);
        auto* layout = new QHBoxLayout(&window);
        // The offset of 200 and 40 exposes painting that mixes up viewport and window coordinates.
        // At the window's corner both would be the same.
        layout->setContentsMargins(200, 40, 0, 0);
        auto* view = new ui::PostListView(fixture.context(), fixture.feed, &window);
        layout->addWidget(view);
        window.resize(700, 340);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ui::PostCardList& list = *view->cardList();
        QTRY_VERIFY(list.cardRect(list.model()->index(0, 0)).isValid());

        const QImage shot = window.grab().toImage();
        // cardRect() is in viewport coordinates but the image shows the window, so the rectangle
        // is moved by the viewport's place in it.
        const QRect card = list.cardRect(list.model()->index(0, 0))
                               .translated(list.viewport()->mapTo(&window, QPoint()));
        const QColor background = ui::roleColour(ui::ColourRole::WindowBackground, list.palette());
        const QColor cardColour = ui::roleColour(ui::ColourRole::ControlBackground, list.palette());
        QVERIFY(background != cardColour);
        const qreal ratio = shot.devicePixelRatio();
        const auto at = [&](QPoint point) {
            // Points are in logical units and the image in device pixels. At a ratio of 2, the
            // point (30, 50) is read from pixel (60, 100).
            return shot.pixelColor(point * ratio).rgb();
        };
        QCOMPARE(at(card.topLeft() - QPoint(4, 4)), background.rgb()); // the list's padding
        QCOMPARE(at(card.topLeft()), background.rgb());                // a rounded corner
        // 12 along the edge is past the curve of the corner and 2 inwards is past the edge itself,
        // so the card's plain fill must show.
        QCOMPARE(at(card.topRight() + QPoint(-12, 2)), cardColour.rgb());
        QCOMPARE(at(card.bottomLeft() + QPoint(12, -2)), cardColour.rgb());
        QCOMPARE(at(card.bottomRight() - QPoint(4, 12)), cardColour.rgb());

        // The title is drawn where it belongs: 10 in from the leading edge, at the top.
        const QRect title(card.left() + 10, card.top(), card.width() / 2, 16);
        int inked = 0;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x) {
                // Counts each pixel that isn't the card's fill. The threshold of 50 below asks for
                // real glyphs and not a few stray pixels, without depending on a certain font.
                inked += at(QPoint(x, y)) != cardColour.rgb() ? 1 : 0;
            }
        }
        QVERIFY2(inked > 50, qPrintable(u"%1 title pixels"_s.arg(inked)));
        // The picture is written only when this variable names a folder, so an ordinary run leaves
        // no files behind.
        if (const QByteArray folder = qgetenv("TRAMLO_RENDER_DIR"); !folder.isEmpty()) {
            shot.save(QString::fromLocal8Bit(folder) +
                      (dark ? u"/cards-dark.png"_s : u"/cards-light.png"_s));
        }
    }

    void switchingToADarkPaletteRepaintsTheCards()
    {
        StoreFixture fixture;
        fixture.add(u"A post"_s, utc(2024, 5, 1), 0);
        QVERIFY(fixture.context().save());
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
        QPalette light = fusion->standardPalette();
        // A copy of the light palette, so the two differ in just the roles set below.
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
        ui::PostListView view(fixture.context(), fixture.feed);
        view.setPalette(light);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ui::PostCardList& list = *view.cardList();
        QTRY_VERIFY(list.cardRect(list.model()->index(0, 0)).isValid());
        // Near the lower right corner, but 4 and 12 inwards, where neither the rounding nor the
        // text should cover the fill. The point is taken once, as a change of colours does not
        // move the card.
        const QPoint body = list.cardRect(list.model()->index(0, 0)).bottomRight() - QPoint(4, 12);
        // Grabs the viewport anew on each call, so colours kept from the earlier palette would
        // show up after the switch.
        const auto cardPixel = [&] {
            const QImage shot = list.viewport()->grab().toImage();
            return shot.pixelColor(body * shot.devicePixelRatio()).rgb();
        };
        QCOMPARE(cardPixel(), ui::roleColour(ui::ColourRole::ControlBackground, light).rgb());

        view.setPalette(dark);
        // There is no wait here: the very next painting must already use the new colours.
        QCOMPARE(cardPixel(), ui::roleColour(ui::ColourRole::ControlBackground, dark).rgb());
    }

    // Goes through the list as a user would, in steps that build on each other: keyboard, click on
    // the card, reader and back, click on the link, hovering, and last a card without a link.
    void linkOpensByKeyboardAndMouse()
    {
        StoreFixture fixture;
        fixture.add(u"first"_s, utc(2024, 1, 2), 0);
        auto second = fixture.add(u"second"_s, utc(2024, 1, 1), 1);
        auto unusable = model::makePost(fixture.feed->id,
                                        u"third"_s,
                                        u"javascript:alert(1)"_s,
                                        utc(2023, 1, 1),
                                        std::nullopt,
                                        2);
        fixture.context().insert(unusable);
        QVERIFY(fixture.context().save());

        OpenedURLs opened(linkSchemes());
        ui::PostListView view(fixture.context(), fixture.feed);
        // The height keeps the three cards in view, so a click at a card's rectangle lands inside
        // the viewport.
        view.resize(600, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ui::PostCardList& list = *view.cardList();
        QTRY_COMPARE(list.model()->rowCount(), 3);
        QTRY_VERIFY(list.cardRect(list.model()->index(2, 0)).isValid());

        // Focus given to the view must arrive at the list inside it, or the keys sent below would
        // have no effect for a real user.
        view.setFocus();
        QTRY_VERIFY(list.hasFocus());
        list.setCurrentIndex(list.model()->index(0, 0));
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.currentIndex().row(), 1);
        QTest::keyClick(&list, Qt::Key_Return);
        // Holds one address, that of the second row: moving down opened nothing, and Return opened
        // the current card's link.
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(second->link)});

        // A click on the link opens it; a click elsewhere on the card does not.
        opened.urls.clear();
        const QModelIndex first = list.model()->index(0, 0);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.cardRect(first).center());
        QVERIFY(opened.urls.isEmpty());
        // In a narrow window the click shows the post in the cards' place; Escape goes back.
        QVERIFY(!view.isReaderBeside());
        QTRY_VERIFY(view.reader()->isVisible());
        QCOMPARE(view.reader()->post()->title, u"first"_s);
        QVERIFY(!list.isVisible());
        // Sent to the reader's text, because that is where a user who has just scrolled or
        // selected something would press it.
        QTest::keyClick(view.reader()->textView(), Qt::Key_Escape);
        QTRY_VERIFY(list.isVisible());
        QVERIFY(!view.reader()->isVisible());
        // Asked for only after the list is back in place, so the rectangle fits the layout that
        // the click will meet.
        const QRect link = list.linkRect(first);
        QVERIFY(link.isValid());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, link.center());
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(u"https://example.com/first"_s)});

        // The pointer over a link shows a pointing hand; elsewhere the ordinary arrow.
        QTest::mouseMove(list.viewport(), link.center());
        // Hovering is handled through events, so the hovered index is waited for before the
        // cursor's shape is read.
        QTRY_COMPARE(list.hoveredLink(), first);
        QCOMPARE(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(list.viewport(), list.cardRect(first).center());
        QTRY_VERIFY(!list.hoveredLink().isValid());
        QCOMPARE(list.viewport()->cursor().shape(), Qt::ArrowCursor);

        // The card with an unusable address has no link: keys and clicks open nothing.
        opened.urls.clear();
        const QModelIndex third = list.model()->index(2, 0);
        // The empty rectangle means that there is no spot on this card where a click could count
        // as one on the link.
        QVERIFY(list.linkRect(third).isEmpty());
        list.setCurrentIndex(third);
        QTest::keyClick(&list, Qt::Key_Space);
        QVERIFY(opened.urls.isEmpty());
    }

    // Two posts of one day tell apart by their time; a post alone on its day shows the date only.
    void cardsSharingADayShowTheTime()
    {
        StoreFixture fixture;
        const QDateTime morning = utc(2024, 1, 2, 9);
        const QDateTime afternoon = utc(2024, 1, 2, 15);
        fixture.add(u"morning"_s, morning, 0);
        fixture.add(u"afternoon"_s, afternoon, 1);
        fixture.add(u"alone"_s, utc(2024, 1, 5), 2);
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(600, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.postModel()->rowCount(), 3);

        // Looks the card up by title, so the test doesn't depend on the row order. A title that
        // isn't found gives an empty string, and the checks on it fail with an empty message.
        const auto spokenOf = [&](const QString& title) {
            const ui::PostListModel& posts = *view.postModel();
            for (int row = 0; row < posts.rowCount(); ++row) {
                if (posts.post(row)->title == title) {
                    return posts.index(row).data(Qt::AccessibleDescriptionRole).toString();
                }
            }
            return QString();
        };
        const auto timeOf = [](const QDateTime& date) {
            // Formats the time with the locale's short format in local time, so the expected text
            // follows the time zone of the machine.
            return QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
        };
        const QString day = QLocale().toString(morning.toLocalTime().date(), QLocale::LongFormat);
        // Date and time stand together, separated by a comma, and both are required: the time
        // alone would not say which day is meant.
        QVERIFY2(spokenOf(u"morning"_s).contains(day + u", "_s + timeOf(morning)),
                 qPrintable(spokenOf(u"morning"_s)));
        QVERIFY2(spokenOf(u"afternoon"_s).contains(day + u", "_s + timeOf(afternoon)),
                 qPrintable(spokenOf(u"afternoon"_s)));
        // The full text is compared, so a time added to the post that is alone on its day would be
        // noticed.
        QCOMPARE(spokenOf(u"alone"_s), u"Unread. Friday, January 5, 2024. About alone"_s);
    }

    // Asks the accessibility tree instead of the model, so it covers what assistive programs get
    // from the list itself.
    void everyCardHasAnAccessibleName()
    {
        StoreFixture fixture;
        fixture.add(u"first"_s, utc(2024, 1, 2), 0);
        fixture.add(u"second"_s, std::nullopt, 1);
        QVERIFY(fixture.context().save());
        ui::PostListView view(fixture.context(), fixture.feed);
        view.resize(600, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.postModel()->rowCount(), 2);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.cardList());
        QVERIFY(list);
        QCOMPARE(list->text(QAccessible::Name), u"Posts"_s);
        QStringList names;
        QStringList descriptions;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* card = list->child(i);
            // A list's accessible children can include its scroll bars, and child() may return
            // null. Both are passed over so that just the cards are compared.
            if (card && card->role() != QAccessible::ScrollBar) {
                names << card->text(QAccessible::Name);
                descriptions << card->text(QAccessible::Description);
            }
        }
        // The undated post was first seen now, after the dated one's day.
        QCOMPARE(names, (QStringList{u"second"_s, u"first"_s}));
        // The undated post has no date in its description: the state is followed directly by the
        // text, without a gap or a placeholder for the day.
        QCOMPARE(descriptions,
                 (QStringList{u"Unread. About second"_s,
                              u"Unread. Tuesday, January 2, 2024. About first"_s}));
    }
};

// A new test class has to be named here to be run. The classes are declared in a .cpp file, so the
// moc output included below is needed to give them their meta-object code.
TRAMLO_TEST_MAIN(ToolkitTest, PostRowViewTest, PostListViewTest)

#include "tst_cards.moc"
