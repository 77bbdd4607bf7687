#include "Tramlo_FeedApp.h"

#include "AppNotifications.h"
#include "DesktopNotifier.h"
#include "NewPostWatch.h"
#include "SyncCommands.h"
#include "SyncController.h"
#include "TrayIcon.h"

#include "model/Store.h"
#include "parsing/FeedSelfLink.h"
#include "parsing/OPML.h"
#include "sync/Downloader.h"
#include "sync/FeedAddress.h"
#include "sync/FeedIcons.h"
#include "sync/PostImages.h"
#include "sync/RSSManager.h"
#include "sync/RefreshQueue.h"
#include "sync/SubscriptionList.h"
#include "ui/AddFeedSheet.h"
#include "ui/ContentView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"
#include "ui/ImportSheet.h"
#include "ui/PreferencesDialog.h"
#include "ui/ShortcutsWindow.h"
#include "ui/SyncAccountSheet.h"
#include "ui/WindowLayout.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QIconEngine>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>

#include <chrono>

// Outside any namespace, as Q_INIT_RESOURCE requires: the icon lives in this static library.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace tramlo::app {

namespace {

// A first showing at a size that fits the sidebar and a column of cards.
constexpr int initialWindowWidth = 960;
constexpr int initialWindowHeight = 640;

// Watches every widget of one window and quits once the first of them has painted; the quit is
// queued so the paint in progress completes.
class FirstPaintWatcher : public QObject
{
public:
    explicit FirstPaintWatcher(QWidget& window)
        : QObject(&window)
        , m_window(&window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == m_window) {
                m_seen = true;
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool m_seen = false;
};

// A style's standard icon, asked of the style only when it is first drawn or measured.
class DeferredStandardIcon : public QIconEngine
{
public:
    DeferredStandardIcon(const QStyle& style, QStyle::StandardPixmap which)
        : m_style(&style)
        , m_which(which)
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }

    QPixmap
    scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size / scale, scale, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }

    bool isNull() override { return false; } // the styles draw these in every case

    QIconEngine* clone() const override { return new DeferredStandardIcon(*this); }

private:
    const QIcon& icon()
    {
        if (!m_loaded) {
            m_loaded = true;
            if (m_style) {
                m_icon = m_style->standardIcon(m_which);
            }
        }
        return m_icon;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_loaded = false;
};

// The platform's style, except that the toolbar's and menu bar's overflow buttons (built with
// every window, shown only when their bar is too narrow) get their icon when it is first drawn.
// Reading those bitmaps probes every image format plugin, which loading on the way to the first
// paint made a visible part of the start.
class StartUpStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which,
                       const QStyleOption* option,
                       const QWidget* widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton ||
            which == SP_ToolBarVerticalExtensionButton) {
            return QIcon(new DeferredStandardIcon(*baseStyle(), which));
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

void Tramlo_FeedApp::configureNames()
{
    // No organisation name: with one, the data would land one folder deeper
    // (~/.local/share/<organisation>/<application>).
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QStringLiteral("tramlo.github.io"));
    QCoreApplication::setApplicationName(QStringLiteral("tramlo-feed"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRAMLO_VERSION));
}

void Tramlo_FeedApp::configureApplication()
{
    initAppResources();
    configureNames();
    QGuiApplication::setApplicationDisplayName(tr("Tramlo Feed"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tramlo.TramloFeed"));

    // The SVG alone: it is drawn only at the sizes asked for, while each PNG added to an icon
    // would be decoded at once, on the way to the first paint.
    const QIcon icon(QStringLiteral(":/app/icon.svg"));
    QApplication::setWindowIcon(icon);

    if (QStyle* base = QStyleFactory::create(QApplication::style()->name())) {
        QApplication::setStyle(new StartUpStyle(base));
    }
}

Tramlo_FeedApp::Tramlo_FeedApp() = default;

Tramlo_FeedApp::~Tramlo_FeedApp() = default;

bool Tramlo_FeedApp::open(const QString& storePath, QString& error)
{
    model::StoreOpenResult opened = model::Store::open(storePath);
    if (!opened.store) {
        error = tr("tramlo-feed: cannot open the feed store at %1: %2")
                    .arg(storePath, opened.error.isEmpty() ? tr("unknown error") : opened.error);
        return false;
    }
    m_store = std::move(opened.store);
    m_keptAsidePath = opened.keptAsidePath;
    // Changes are saved by themselves; nothing is ever undone.
    m_store->mainContext().setAutosaveEnabled(true);

    m_downloader = std::make_unique<sync::Downloader>();
    m_queue = std::make_unique<sync::RefreshQueue>(*m_downloader);
    m_manager = std::make_unique<sync::RSSManager>(*m_queue);
    m_manager->modelContext = &m_store->mainContext();
    m_window = std::make_unique<ui::ContentView>(m_store->mainContext(), *m_manager);
    m_window->setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    m_window->resize(initialWindowWidth, initialWindowHeight);
    // The title area and the toolbar as one band where the platform draws it so (macOS); on
    // Linux the window manager draws the title bar.
    m_window->setUnifiedTitleAndToolBarOnMac(true);
    m_preferences = ui::readPreferences();
    buildFileMenu();
    buildWindowMenus();
    buildHelpMenu();
    ui::restoreWindowLayout(*m_window);
    m_window->showKeptAsideStore(m_keptAsidePath); // once, in this first window
    startFeedIcons();
    // A post's images through the same queue and bounds as the feeds'.
    m_postImages =
        std::make_unique<sync::PostImages>([queue = m_queue.get()](sync::DownloadRequest request) {
            return queue->fetch(std::move(request));
        });
    m_window->setPostImages(m_postImages.get());

    // While signed in, the server's feeds come from the server: at start, on Refresh All and on
    // the refresh interval.
    m_sync = std::make_unique<SyncController>(*m_store, m_downloader->network(), *m_manager);
    QObject::connect(m_sync.get(),
                     &SyncController::problemChanged,
                     m_window.get(),
                     &ui::ContentView::showSyncProblem);
    QObject::connect(m_window->refreshAllAction(), &QAction::triggered, m_sync.get(), [this] {
        m_sync->syncNow();
    });
    m_sync->start();

    // Every main window follows the app-wide notifications; they carry no sender.
    auto& notifications = AppNotifications::instance();
    QObject::connect(&notifications,
                     &AppNotifications::showAddFeed,
                     m_window.get(),
                     &ui::ContentView::showAddFeed);
    QObject::connect(&notifications,
                     &AppNotifications::deleteFeed,
                     m_window.get(),
                     &ui::ContentView::deleteFeed);
    followUnreadCount();
    applyPreferences(m_preferences);
    return true;
}

// Icons are looked for once the start-up refresh is through, and for feeds added later.
void Tramlo_FeedApp::startFeedIcons()
{
    // Through the refresh queue, with its bounds; the queue outlives the icons.
    m_icons = std::make_unique<sync::FeedIcons>(
        [manager = m_manager.get()](QUrl url, qint64 maxBodyBytes) {
            return manager->fetchThroughQueue(std::move(url), maxBodyBytes);
        });
    if (auto* model = qobject_cast<ui::FeedListModel*>(m_window->sidebar()->model())) {
        model->setIcons(m_icons.get());
    }
    const auto lookFor = [this](std::vector<model::FeedPtr> candidates) {
        std::vector<model::FeedPtr> feeds;
        for (model::FeedPtr& feed : candidates) {
            if (feed && !m_iconsAskedFor.contains(feed->id)) {
                m_iconsAskedFor.insert(feed->id);
                feeds.push_back(std::move(feed));
            }
        }
        if (!feeds.empty()) {
            m_icons->updateAll(std::move(feeds));
        }
    };
    // Later only the feeds an announcement inserted: every refreshed feed is announced too, and
    // reading all of them each time would cost the square of the feeds over a pass.
    const auto lookForAddedFeeds = [this, lookFor] {
        model::ModelContext& context = m_store->mainContext();
        std::vector<model::FeedPtr> added;
        for (const model::RecordChange& change : context.announcedFeedChanges().changes()) {
            if (change.kind == model::ChangeKind::Inserted &&
                !m_iconsAskedFor.contains(change.id)) {
                added.push_back(context.feed(change.id));
            }
        }
        lookFor(std::move(added));
    };
    QObject::connect(m_window.get(),
                     &ui::ContentView::startUpPassFinished,
                     m_icons.get(),
                     [this, lookFor, lookForAddedFeeds] {
                         lookFor(m_store->mainContext().fetchFeeds());
                         QObject::connect(&m_store->mainContext(),
                                          &model::ModelContext::feedsChanged,
                                          m_icons.get(),
                                          lookForAddedFeeds);
                     });
}

void Tramlo_FeedApp::buildFileMenu()
{
    m_fileMenu = m_window->menuBar()->addMenu(tr("&File"));

    m_newFeed = m_fileMenu->addAction(tr("&New Feed"));
    m_newFeed->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QObject::connect(m_newFeed, &QAction::triggered, [] { AppNotifications::postShowAddFeed(); });

    // Enabled while a feed is selected, like the toolbar's button.
    m_deleteFeed = m_fileMenu->addAction(tr("&Delete Feed"));
    m_deleteFeed->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    m_deleteFeed->setEnabled(m_window->selectedFeed() != nullptr);
    QObject::connect(m_deleteFeed, &QAction::triggered, [] { AppNotifications::postDeleteFeed(); });
    QObject::connect(m_window.get(),
                     &ui::ContentView::selectedFeedChanged,
                     m_deleteFeed,
                     [action = m_deleteFeed](const model::FeedPtr& feed) {
                         action->setEnabled(feed != nullptr);
                     });

    m_fileMenu->addSeparator();
    m_import = m_fileMenu->addAction(tr("&Import Subscriptions\u2026"));
    QObject::connect(m_import, &QAction::triggered, m_window.get(), [this] {
        // Window-modal and without a nested event loop, like the sheets.
        auto* dialog =
            new QFileDialog(m_window.get(), tr("Import Subscriptions"), QDir::homePath());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilters({tr("Subscription lists (*.opml *.xml)"), tr("All files (*)")});
        QObject::connect(dialog,
                         &QFileDialog::fileSelected,
                         m_window.get(),
                         [this](const QString& path) { importSubscriptions(path); });
        dialog->open();
    });
    m_export = m_fileMenu->addAction(tr("&Export Subscriptions\u2026"));
    QObject::connect(
        m_export, &QAction::triggered, m_window.get(), [this] { exportSubscriptions(); });

    m_fileMenu->addSeparator();
    m_syncAccount = m_fileMenu->addAction(tr("S&ync Account\u2026"));
    QObject::connect(
        m_syncAccount, &QAction::triggered, m_window.get(), [this] { showSyncAccount(); });

    m_fileMenu->addSeparator();
    m_quit = m_fileMenu->addAction(tr("&Quit"));
    // The platform's usual keys; some platforms (offscreen) have none, and Ctrl+Q is the norm.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (quitKeys.isEmpty()) {
        quitKeys = {QKeySequence(Qt::CTRL | Qt::Key_Q)};
    }
    m_quit->setShortcuts(quitKeys);
    m_quit->setMenuRole(QAction::QuitRole);
    // Leaving the event loop lets the store save what is pending as it closes.
    QObject::connect(
        m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_window->setQuitAction(m_quit);
}

void Tramlo_FeedApp::showSyncAccount()
{
    const std::optional<sync::SavedAccount> account = m_sync->account();
    const QString signedInAs = account && m_sync->isSignedIn()
                                   ? tr("%1 at %2").arg(account->user, account->address)
                                   : QString();
    auto* sheet = new ui::SyncAccountSheet(account ? account->address : QString(),
                                           account ? account->user : QString(),
                                           signedInAs,
                                           m_window.get());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet,
                     &ui::SyncAccountSheet::signInRequested,
                     sheet,
                     [this, sheet](const QString& address, const QString& user, const QString& pw) {
                         QCoro::connect(m_sync->signIn(address, user, pw),
                                        sheet,
                                        [sheet](const sync::SyncResult<bool>& result) {
                                            sheet->showResult(result.ok() ? QString()
                                                                          : result.errorText);
                                        });
                     });
    QObject::connect(sheet, &ui::SyncAccountSheet::signOutRequested, m_sync.get(), [this] {
        m_sync->signOut();
    });
    sheet->open();
}

QString Tramlo_FeedApp::keptAsidePath() const
{
    return m_keptAsidePath;
}

void Tramlo_FeedApp::show()
{
    m_window->show();
    // Every page of the store is read once per run, on a thread of its own, well after the
    // window has painted: a start never waits for it.
    QTimer::singleShot(std::chrono::seconds(2), m_window.get(), [this] {
        if (m_store) {
            m_store->checkInBackground();
        }
    });
}

void Tramlo_FeedApp::raiseWindow()
{
    m_window->show();
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->raise();
    m_window->activateWindow();
}

void Tramlo_FeedApp::showAddFeed(const QString& address)
{
    m_window->showAddFeed();
    if (ui::AddFeedSheet* sheet = m_window->addFeedSheet()) {
        sheet->setAddress(address);
    }
}

void Tramlo_FeedApp::openArgument(const QString& argument)
{
    if (argument == syncMessage) { // `tramlo-feed --sync` while the app runs
        m_sync->syncNow();
        return;
    }
    raiseWindow();
    if (argument.isEmpty()) {
        return;
    }
    // A local file by path or file: address; anything else is an address to subscribe to.
    const QUrl url(argument);
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    const QFileInfo file(path);
    if (!argument.contains(u"://") || url.isLocalFile()) {
        if (file.isFile()) {
            QFile opened(file.absoluteFilePath());
            const QByteArray start =
                opened.open(QIODevice::ReadOnly) ? opened.read(64 * 1024) : QByteArray();
            const bool isList = file.suffix().compare(u"opml", Qt::CaseInsensitive) == 0 ||
                                start.contains("<opml") || start.contains("<OPML");
            if (isList) {
                importSubscriptions(file.absoluteFilePath());
            } else {
                // The sheet offers the address the feed names for itself; the person confirms.
                showAddFeed(parsing::feedSelfAddress(start));
            }
            return;
        }
    }
    const std::optional<sync::FeedAddress> address = sync::readFeedAddress(argument);
    showAddFeed(address ? address->text : argument);
}

void Tramlo_FeedApp::importSubscriptions(const QString& path)
{
    auto* sheet = new ui::ImportSheet(m_store->mainContext(), *m_manager, m_window.get());
    QObject::connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
    sheet->importFile(path);
}

SingleInstance::ImportAnswer Tramlo_FeedApp::importHandedOver(const QString& path)
{
    const sync::ImportSummary summary =
        sync::SubscriptionList::importFile(m_store->mainContext(), path);
    if (!summary.succeeded()) {
        return {.succeeded = false, .line = summary.errorMessage};
    }
    m_manager->refreshFeeds(summary.importedFeeds);
    return {.succeeded = true, .line = summary.text()};
}

void Tramlo_FeedApp::exportSubscriptions()
{
    auto* dialog = new QFileDialog(m_window.get(),
                                   tr("Export Subscriptions"),
                                   QDir::home().filePath(QStringLiteral("subscriptions.opml")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("opml"));
    dialog->setNameFilter(tr("Subscription lists (*.opml)"));
    QObject::connect(
        dialog, &QFileDialog::fileSelected, m_window.get(), [this](const QString& path) {
            QString error;
            if (!sync::SubscriptionList::exportFile(m_store->mainContext(), path, error)) {
                auto* alert = new QMessageBox(QMessageBox::Warning,
                                              tr("Export Subscriptions"),
                                              error,
                                              QMessageBox::Ok,
                                              m_window.get());
                alert->setAttribute(Qt::WA_DeleteOnClose);
                alert->setTextFormat(Qt::PlainText);
                alert->open();
            }
        });
    dialog->open();
}

void Tramlo_FeedApp::quitAfterFirstPaint()
{
    new FirstPaintWatcher(*m_window);
}

model::Store& Tramlo_FeedApp::store()
{
    return *m_store;
}

ui::ContentView& Tramlo_FeedApp::window()
{
    return *m_window;
}

sync::FeedIcons& Tramlo_FeedApp::feedIcons()
{
    return *m_icons;
}

sync::RSSManager& Tramlo_FeedApp::rssManager()
{
    return *m_manager;
}

QMenu& Tramlo_FeedApp::fileMenu()
{
    return *m_fileMenu;
}

QAction& Tramlo_FeedApp::newFeedAction()
{
    return *m_newFeed;
}

QAction& Tramlo_FeedApp::deleteFeedAction()
{
    return *m_deleteFeed;
}

QAction& Tramlo_FeedApp::quitAction()
{
    return *m_quit;
}

QAction& Tramlo_FeedApp::importAction()
{
    return *m_import;
}

QAction& Tramlo_FeedApp::exportAction()
{
    return *m_export;
}

} // namespace tramlo::app
