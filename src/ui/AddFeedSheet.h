#pragma once

// The window-modal sheet in which the user types a feed address and subscribes to it. Does no
// network work itself: "Save" hands the text to the manager and waits for its result.

#include "model/Feed.h"

#include <QCoroTask>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tramlo::sync {
class RSSManager;
}

namespace tramlo::ui {

class BusyIndicator;

class AddFeedSheet : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddFeedSheet)

public:
    // Borrows `rssManager`, which must outlive every subscription the sheet starts.
    explicit AddFeedSheet(sync::RSSManager& rssManager, QWidget* parent = nullptr);
    ~AddFeedSheet() override;

    QString feedURL() const;
    // Fills the field, as for an address handed over from outside; the person still confirms.
    void setAddress(const QString& address);

    bool isBusy() const { return m_busy; } // a subscription started here is under way

    QString errorMessage() const; // the last failure shown under the field

    // "Cancel" or Escape: closes the sheet and cancels a subscription still running.
    void reject() override;

Q_SIGNALS:
    // A subscription started here succeeded; the sheet then closes.
    void feedAdded(const tramlo::model::FeedPtr& feed);
    // The address typed is that of a feed already subscribed; the sheet then closes, and the
    // feed is selected instead.
    void alreadySubscribed(const tramlo::model::FeedPtr& feed);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();
    void save();
    QCoro::Task<> subscribe(QString url);
    void setBusy(bool busy);
    void showError(const QString& message);
    void updateSaveEnabled();
    void fitHeight();

    sync::RSSManager& m_rssManager;
    QLineEdit* m_field = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    BusyIndicator* m_busyIndicator = nullptr;
    bool m_busy = false;
    bool m_applyingStyle = false;
};

} // namespace tramlo::ui
