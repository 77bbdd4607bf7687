#include "Tramlo_FeedApp.h"

#include "AppNotifications.h"

#include "model/Store.h"
#include "sync/Downloader.h"
#include "ui/ContentView.h"
#include "ui/WindowLayout.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QIconEngine>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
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

void Tramlo_FeedApp::configureApplication()
{
    initAppResources();
    // No organisation name: with one, the data would land one folder deeper
    // (~/.local/share/<organisation>/<application>).
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QStringLiteral("tramlo.github.io"));
    QCoreApplication::setApplicationName(QStringLiteral("tramlo-feed"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRAMLO_VERSION));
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
    m_window = std::make_unique<ui::ContentView>(m_store->mainContext(), *m_downloader);
    m_window->setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    m_window->resize(initialWindowWidth, initialWindowHeight);
    // The title area and the toolbar as one band where the platform draws it so (macOS); on
    // Linux the window manager draws the title bar.
    m_window->setUnifiedTitleAndToolBarOnMac(true);
    buildFileMenu();
    buildWindowMenus();
    ui::restoreWindowLayout(*m_window);
    m_window->showKeptAsideStore(m_keptAsidePath); // once, in this first window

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
    return true;
}

void Tramlo_FeedApp::buildFileMenu()
{
    m_fileMenu = m_window->menuBar()->addMenu(tr("&File"));

    m_newFeed = m_fileMenu->addAction(tr("New Feed"));
    m_newFeed->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QObject::connect(m_newFeed, &QAction::triggered, [] { AppNotifications::postShowAddFeed(); });

    // Enabled while a feed is selected, like the toolbar's button.
    m_deleteFeed = m_fileMenu->addAction(tr("Delete Feed"));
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
    m_quit = m_fileMenu->addAction(tr("Quit"));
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

// The window's own commands, where a person looks for them.
void Tramlo_FeedApp::buildWindowMenus()
{
    QMenu* edit = m_window->menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_window->findAction());
    QMenu* feed = m_window->menuBar()->addMenu(tr("Fee&d"));
    feed->addAction(m_window->refreshAllAction());
    feed->addAction(m_window->markAllReadAction());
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

} // namespace tramlo::app
