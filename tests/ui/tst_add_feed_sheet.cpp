// The add-feed sheet: when "Save" can be pressed, how the sheet closes, what it shows while a
// subscription runs and when one fails.

#include "support/TestMain.h"
#include "tst_window_support.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"
#include "ui/AddFeedSheet.h"
#include "ui/Toolkit.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace tramlo;
using tramlo::test::WindowFixture;

// Drives a real sheet over a real RSSManager, with a loopback server giving the answers. Every
// test gets a new fixture, manager, window and sheet from init(), so counts of stored feeds and
// server hits start at zero.
class AddFeedSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startsEmptyWithSaveDisabled();
    void saveNeedsAnAddress_data();
    void saveNeedsAnAddress();
    void cancelAndEscapeClose_data();
    void cancelAndEscapeClose();
    void returnWithEmptyFieldDoesNothing();
    void returnSavesAndClosesOnSuccess();
    void showsItIsBusyAndCannotSubscribeTwice();
    void failureKeepsTheSheetOpenWithTheMessage_data();
    void failureKeepsTheSheetOpenWithTheMessage();
    void editingClearsTheMessage();
    void cancelWhileSubscribingClosesAndStoresNothing();

private:
    // Finds the sheet's line edit by type, so a second one in the sheet would make this ambiguous.
    QLineEdit* field() const { return m_sheet->findChild<QLineEdit*>(); }

    QPushButton* button(const QString& text) const;

    QLabel* errorLabel() const
    {
        // Found by object name, which has to stay the same as the one the sheet sets.
        return m_sheet->findChild<QLabel*>(QStringLiteral("errorMessage"));
    }

    QWidget* busyIndicator() const
    {
        return m_sheet->findChild<QWidget*>(QStringLiteral("busyIndicator"));
    }

    // Asks the context anew on each call, so it shows what is stored at that moment.
    int storedFeeds() { return static_cast<int>(m_fixture->context().fetchFeeds().size()); }

    // The members build on each other from top to bottom: the manager uses the fixture's queue and
    // context, and the sheet uses the manager and is a child of the window. cleanup() takes them
    // down in a matching order.
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<sync::RSSManager> m_manager;
    std::unique_ptr<QMainWindow> m_window;
    // The window owns the sheet as its parent, and one test deletes the sheet itself. QPointer
    // turns null then, so the delete in cleanup() has nothing left to do.
    QPointer<ui::AddFeedSheet> m_sheet;
};

void AddFeedSheetTest::init()
{
    tramlo::test::failOnUnexpectedWarnings();
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->server.route("/feed.xml", tramlo::test::feedResponse(QStringLiteral("Daring")));
    // The delay keeps the subscription under way long enough for a test to look at the busy sheet
    // or to cancel it.
    m_fixture->server.route("/slow.xml", [](const tramlo::test::LoopbackHttpServer::Request&) {
        auto response = tramlo::test::feedResponse(QStringLiteral("Slow"));
        response.delay = 300ms;
        return response;
    });
    m_fixture->server.route("/missing.xml", {.status = 404});
    m_fixture->server.route("/page.txt", {.body = "just words, no feed"});
    m_manager = std::make_unique<sync::RSSManager>(*m_fixture->queue);
    m_manager->modelContext = &m_fixture->context();
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(700, 500);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_sheet = new ui::AddFeedSheet(*m_manager, m_window.get());
    // open() returns at once, where exec() would block here until the sheet was closed.
    m_sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet));
}

void AddFeedSheetTest::cleanup()
{
    // Let a subscription still under way end before its manager goes.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isLoading(), 20000);
    // The sheet holds a reference to the manager, so it goes first, and the manager goes before
    // the fixture whose queue and context it uses.
    delete m_sheet;
    m_window.reset();
    m_manager.reset();
    m_fixture.reset();
}

// Compares the whole label, so a button whose text carries a mnemonic ampersand would not be
// found. Returns null when no button matches.
QPushButton* AddFeedSheetTest::button(const QString& text) const
{
    for (QPushButton* candidate : m_sheet->findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

void AddFeedSheetTest::startsEmptyWithSaveDisabled()
{
    QVERIFY(m_sheet->isModal());
    QCOMPARE(m_sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(m_sheet->width(), 500);
    QCOMPARE(field()->text(), QString());
    QCOMPARE(field()->placeholderText(), QStringLiteral("Enter feed URL"));
    QCOMPARE(field()->width(), 400);
    // The two buttons sit centred under the field, the hidden busy indicator notwithstanding.
    const QRect pair = button(QStringLiteral("Cancel"))
                           ->geometry()
                           .united(button(QStringLiteral("Save"))->geometry());
    // One pixel of difference is allowed because QRect::center() rounds to whole pixels: a field
    // from x 50 to 449 has its middle at 249.5 and reports 249.
    QVERIFY2(qAbs(pair.center().x() - field()->geometry().center().x()) <= 1,
             qPrintable(QStringLiteral("buttons centred at %1, field at %2")
                            .arg(pair.center().x())
                            .arg(field()->geometry().center().x())));
    bool hasTitle = false;
    for (QLabel* label : m_sheet->findChildren<QLabel*>()) {
        hasTitle |= label->text() == QStringLiteral("Add New Feed");
    }
    QVERIFY(hasTitle);
    QVERIFY(button(QStringLiteral("Cancel")));
    QVERIFY(button(QStringLiteral("Save")));
    // As the default button, Save is what Return in the field presses.
    QVERIFY(button(QStringLiteral("Save"))->isDefault());
    QVERIFY(!button(QStringLiteral("Save"))->isEnabled());
    QVERIFY(!busyIndicator()->isVisible());
    QVERIFY(!errorLabel()->isVisible());
}

void AddFeedSheetTest::saveNeedsAnAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("one character") << QStringLiteral("h") << true;
    QTest::newRow("address") << QStringLiteral("https://example.com/feed.xml") << true;
    QTest::newRow("address with spaces around") << QStringLiteral("  https://a.example/ ") << true;
    // Save only asks whether there is any text. Spaces count as text here and are turned down
    // later, when saving is tried.
    QTest::newRow("spaces only") << QStringLiteral("   ") << true;
}

void AddFeedSheetTest::saveNeedsAnAddress()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    QTest::keyClicks(field(), typed);
    // The field keeps what was typed, with the spaces around it.
    QCOMPARE(field()->text(), typed);
    QCOMPARE(button(QStringLiteral("Save"))->isEnabled(), enabled);
    // Emptying the field disables it again.
    field()->selectAll();
    QTest::keyClick(field(), Qt::Key_Backspace);
    QVERIFY(!button(QStringLiteral("Save"))->isEnabled());
}

void AddFeedSheetTest::cancelAndEscapeClose_data()
{
    QTest::addColumn<bool>("useEscape");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Cancel, empty") << false << QString();
    QTest::newRow("Cancel, typed") << false << QStringLiteral("https://example.com/");
    QTest::newRow("Escape, empty") << true << QString();
    QTest::newRow("Escape, typed") << true << QStringLiteral("https://example.com/");
}

// Both ways of closing have to end as Rejected, whether or not an address was typed.
void AddFeedSheetTest::cancelAndEscapeClose()
{
    QFETCH(bool, useEscape);
    QFETCH(QString, typed);
    QTest::keyClicks(field(), typed);
    QSignalSpy finished(m_sheet.data(), &QDialog::finished);
    if (useEscape) {
        QTest::keyClick(field(), Qt::Key_Escape);
    } else {
        QTest::mouseClick(button(QStringLiteral("Cancel")), Qt::LeftButton);
    }
    // Checked without waiting: the sheet has to close within the key press or click itself.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QVERIFY(!m_sheet->isVisible());
    // The typed address was never requested, so typing alone starts no download.
    QCOMPARE(m_fixture->server.totalHits(), 0);
    QCOMPARE(storedFeeds(), 0);
}

// Covers two cases: an empty field, where Save is disabled, and a field of spaces, where it is
// enabled but the attempt comes to nothing.
void AddFeedSheetTest::returnWithEmptyFieldDoesNothing()
{
    QSignalSpy finished(m_sheet.data(), &QDialog::finished);
    QTest::keyClick(field(), Qt::Key_Return);
    QTest::keyClicks(field(), QStringLiteral("  "));
    QTest::keyClick(field(), Qt::Key_Return);
    // There is no waiting before these checks, so spaces have to be turned down at once, without a
    // subscription getting under way.
    QCOMPARE(finished.count(), 0);
    QVERIFY(m_sheet->isVisible());
    QVERIFY(!m_sheet->isBusy());
    QVERIFY(!m_manager->isLoading());
}

void AddFeedSheetTest::returnSavesAndClosesOnSuccess()
{
    QSignalSpy finished(m_sheet.data(), &QDialog::finished);
    QSignalSpy added(m_sheet.data(), &ui::AddFeedSheet::feedAdded);
    QTest::keyClicks(field(), m_fixture->server.url("/feed.xml").toString());
    QTest::keyClick(field(), Qt::Key_Return);
    // The subscription starts within the key press. The answer can only be handled once events are
    // processed again, so the sheet is surely still busy here.
    QVERIFY(m_sheet->isBusy());
    // The 20 seconds are an upper limit; the wait ends as soon as the signal has come.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QCOMPARE(added.count(), 1);
    QVERIFY(!m_sheet->isVisible());
    // Read directly after the sheet has closed, so feed and posts must already be stored when
    // finished is sent.
    const std::vector<model::FeedPtr> feeds = m_fixture->context().fetchFeeds();
    QCOMPARE(feeds.size(), std::size_t(1));
    QCOMPARE(feeds.front()->title, QStringLiteral("Daring"));
    QCOMPARE(m_fixture->context().fetchPosts(feeds.front()->id).size(), std::size_t(2));
}

void AddFeedSheetTest::showsItIsBusyAndCannotSubscribeTwice()
{
    QSignalSpy finished(m_sheet.data(), &QDialog::finished);
    QTest::keyClicks(field(), m_fixture->server.url("/slow.xml").toString());
    QPushButton* save = button(QStringLiteral("Save"));
    QTest::mouseClick(save, Qt::LeftButton);
    // The subscription waits for its download: the sheet says so and Save cannot start another.
    QVERIFY(m_sheet->isBusy());
    QVERIFY(busyIndicator()->isVisible());
    QVERIFY(!save->isEnabled());
    QVERIFY(button(QStringLiteral("Cancel"))->isEnabled());
    // Tries the two ways to start a second subscription, by mouse and by keyboard, while the first
    // still waits for its answer.
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::keyClick(field(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    // One feed stored and one finished signal show that neither attempt got through.
    QCOMPARE(storedFeeds(), 1);
}

void AddFeedSheetTest::failureKeepsTheSheetOpenWithTheMessage_data()
{
    // A path on the loopback server, or (when empty) the literal text.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("literal");
    QTest::newRow("not found") << QByteArray("/missing.xml") << QString();
    QTest::newRow("not a feed") << QByteArray("/page.txt") << QString();
    QTest::newRow("not an address") << QByteArray() << QStringLiteral("no address at all");
    QTest::newRow("spaces only") << QByteArray() << QStringLiteral("   ");
}

void AddFeedSheetTest::failureKeepsTheSheetOpenWithTheMessage()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, literal);
    // The server's address is only known at run time, so the table holds a path and the full URL
    // is put together here.
    const QString typed = path.isEmpty() ? literal : m_fixture->server.url(path).toString();
    QSignalSpy finished(m_sheet.data(), &QDialog::finished);
    QTest::keyClicks(field(), typed);
    QTest::mouseClick(button(QStringLiteral("Save")), Qt::LeftButton);
    // Text that is no address may fail within the click, and then this wait ends immediately.
    QTRY_VERIFY_WITH_TIMEOUT(!m_sheet->isBusy(), 20000);
    QCOMPARE(finished.count(), 0);
    QVERIFY(m_sheet->isVisible());
    // The typed text stays, so that the user can correct it instead of typing it again.
    QCOMPARE(field()->text(), typed);
    QVERIFY(errorLabel()->isVisible());
    QVERIFY(!errorLabel()->text().isEmpty());
    QCOMPARE(errorLabel()->text(), m_sheet->errorMessage());
    // The expected colour is worked out from the sheet's own palette, so the check does not depend
    // on the colour scheme in use.
    QCOMPARE(errorLabel()->palette().color(QPalette::WindowText),
             ui::roleColour(ui::ColourRole::Error, m_sheet->palette()));
    QVERIFY(!busyIndicator()->isVisible());
    QVERIFY(button(QStringLiteral("Save"))->isEnabled()); // the user may try again
    QCOMPARE(storedFeeds(), 0);
}

void AddFeedSheetTest::editingClearsTheMessage()
{
    QTest::keyClicks(field(), m_fixture->server.url("/missing.xml").toString());
    QTest::mouseClick(button(QStringLiteral("Save")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(errorLabel()->isVisible(), 20000);
    // Removes only the last character: any edit takes the message away, not just emptying the
    // field.
    QTest::keyClick(field(), Qt::Key_Backspace);
    QVERIFY(!errorLabel()->isVisible());
}

// Cancels in the middle of a download and checks that the answer cannot add a feed afterwards.
void AddFeedSheetTest::cancelWhileSubscribingClosesAndStoresNothing()
{
    QSignalSpy finished(m_sheet.data(), &QDialog::finished);
    QTest::keyClicks(field(), m_fixture->server.url("/slow.xml").toString());
    QTest::mouseClick(button(QStringLiteral("Save")), Qt::LeftButton);
    QVERIFY(m_sheet->isBusy());
    QTest::mouseClick(button(QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QVERIFY(!m_sheet->isVisible());
    // The subscription ends with the sheet: its download is aborted and nothing is stored, also
    // once the server would have answered.
    delete m_sheet;
    // Deleting the sheet does not have to end the work in the same moment, so the manager is given
    // time to settle.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isLoading(), 20000);
    // Longer than the 300 ms delay of /slow.xml, so an answer that was still on its way would have
    // been stored by now.
    QTest::qWait(500);
    QCOMPARE(storedFeeds(), 0);
    // The same address again, not cancelled: it would have been stored.
    QCOMPARE(QCoro::waitFor(m_manager->addFeed(m_fixture->server.url("/slow.xml").toString()))
                 .succeeded(),
             true);
    // Shows that the zero above came from cancelling and not from an address that can't be
    // subscribed to.
    QCOMPARE(storedFeeds(), 1);
}

TRAMLO_TEST_MAIN(AddFeedSheetTest)

#include "tst_add_feed_sheet.moc"
