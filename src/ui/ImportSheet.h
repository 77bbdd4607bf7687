#pragma once

// The window-modal sheet of one subscription-list import: stores the file's new feeds at once,
// then shows their first refresh ("Importing 40 of 150…", cancellable) and ends with the
// summary. Does no network work itself: the manager refreshes the feeds.

#include "model/Feed.h"
#include "sync/SubscriptionList.h"

#include <QDialog>
#include <QSet>
#include <QUuid>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tramlo::model {
class ModelContext;
}

namespace tramlo::sync {
class RSSManager;
}

namespace tramlo::ui {

class ImportSheet : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportSheet)

public:
    // Borrows both, which must outlive the sheet.
    ImportSheet(model::ModelContext& context, sync::RSSManager& rssManager, QWidget* parent);
    ~ImportSheet() override;

    // Imports the file and shows how it goes; call once, after open(). The file is read off the
    // GUI thread; closing the sheet before it is read imports nothing.
    void importFile(const QString& path);

    QString statusText() const; // what the sheet says now
    bool isImporting() const;   // the imported feeds' first refresh is under way

    const sync::ImportSummary& summary() const { return m_summary; }

public Q_SLOTS:
    void reject() override; // during the refresh: cancels the import, taking its feeds out again

Q_SIGNALS:
    // The import ended: every imported feed was refreshed once, or there was nothing to refresh.
    void importFinished();

private:
    void storeRead(const parsing::OPMLReadResult& read);
    void refreshImported();
    void showProgress();
    void finish();
    void cancelImport();

    model::ModelContext& m_context;
    sync::RSSManager& m_rssManager;
    sync::ImportSummary m_summary;
    int m_refreshed = 0;
    QSet<QUuid> m_waitingFor; // imported feeds whose first refresh has not ended
    bool m_reading = false;   // the file is being read off the GUI thread
    bool m_importing = false;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace tramlo::ui
