#include "ImportSheet.h"

#include "SheetLayout.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int sheetWidth = 460;
constexpr int sheetPadding = 28;
constexpr int sheetSpacing = 18;
constexpr int buttonMinimumWidth = 84;

} // namespace

ImportSheet::ImportSheet(model::ModelContext& context,
                         sync::RSSManager& rssManager,
                         QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_rssManager(rssManager)
{
    QVBoxLayout* root = setUpSheet(
        *this,
        tr("Import Subscriptions"),
        SheetMetrics{.width = sheetWidth, .padding = sheetPadding, .spacing = sheetSpacing});

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("importStatus"));
    m_status->setTextFormat(Qt::PlainText); // the message may quote a file name
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter);
    root->addWidget(m_status);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->hide();
    root->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    m_button = new QPushButton(tr("Cancel"), this);
    m_button->setObjectName(QStringLiteral("importButton"));
    m_button->setMinimumWidth(buttonMinimumWidth);
    m_button->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_button);
    buttons->addStretch();
    root->addLayout(buttons);

    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_importing || m_reading) {
            reject();
        } else {
            accept();
        }
    });
}

// Cancel and Escape alike.
void ImportSheet::reject()
{
    m_reading = false;
    if (m_importing) {
        cancelImport();
    }
    QDialog::reject();
}

ImportSheet::~ImportSheet() = default;

QString ImportSheet::statusText() const
{
    return m_status->text();
}

bool ImportSheet::isImporting() const
{
    return m_importing;
}

// The file is read and parsed on a thread of its own (a large one takes a moment); the store
// takes its feeds here, on the GUI thread.
void ImportSheet::importFile(const QString& path)
{
    m_status->setText(tr("Reading the file\u2026"));
    m_reading = true;
    auto* reading = new QFutureWatcher<parsing::OPMLReadResult>(this);
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading] {
        reading->deleteLater();
        if (!m_reading) {
            return; // closed while the file was read: nothing is imported
        }
        m_reading = false;
        storeRead(reading->result());
    });
    reading->setFuture(sync::SubscriptionList::readFileOffThread(path));
}

void ImportSheet::storeRead(const parsing::OPMLReadResult& read)
{
    m_summary = sync::SubscriptionList::storeRead(m_context, read);
    if (!m_summary.succeeded() || m_summary.importedFeeds.empty()) {
        finish();
        return;
    }
    m_importing = true;
    m_progress->setRange(0, m_summary.imported());
    m_progress->show();
    showProgress();
    refreshImported();
}

// Through the manager's bounded queue, as one automatic pass: the posts of each feed arrive as
// it comes, and the network never sees the whole list at once.
void ImportSheet::refreshImported()
{
    for (const model::FeedPtr& feed : m_summary.importedFeeds) {
        m_waitingFor.insert(feed->id);
    }
    connect(
        &m_rssManager, &sync::RSSManager::feedRefreshFinished, this, [this](const QUuid& feedID) {
            if (m_importing && m_waitingFor.remove(feedID)) {
                ++m_refreshed;
                showProgress();
                if (m_waitingFor.isEmpty()) {
                    finish();
                }
            }
        });
    // A feed the queue passed over (deleted meanwhile, say) ends no refresh: a pass that is
    // through, with none of ours still waiting in the queue, ends the import too.
    connect(&m_rssManager, &sync::RSSManager::refreshPassFinished, this, [this] {
        if (!m_importing) {
            return;
        }
        for (const QUuid& feedID : std::as_const(m_waitingFor)) {
            if (m_rssManager.isRefreshing(feedID)) {
                return;
            }
        }
        finish();
    });
    m_rssManager.refreshFeeds(m_summary.importedFeeds);
}

void ImportSheet::showProgress()
{
    m_status->setText(tr("Importing %1 of %2\u2026").arg(m_refreshed).arg(m_summary.imported()));
    m_progress->setValue(m_refreshed);
}

void ImportSheet::finish()
{
    m_importing = false;
    m_waitingFor.clear();
    m_progress->hide();
    m_status->setText(m_summary.text());
    m_button->setText(tr("OK"));
    Q_EMIT importFinished();
}

// A cancelled import takes its feeds out again, with what of their posts had arrived.
void ImportSheet::cancelImport()
{
    m_importing = false;
    m_waitingFor.clear();
    for (const model::FeedPtr& feed : m_summary.importedFeeds) {
        m_rssManager.deleteFeed(feed);
    }
    m_summary.importedFeeds.clear();
}

} // namespace tramlo::ui
