#pragma once

// The main window: the feeds in a sidebar, the selected feed's posts, the add-feed sheet and the
// delete confirmation. Changes no record itself; the manager does.

#include "model/Feed.h"

#include <QMainWindow>

namespace tramlo::model {
class ModelContext;
}

namespace tramlo::sync {
class Downloader;
class RSSManager;
} // namespace tramlo::sync

namespace tramlo::ui {

class ContentView : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)

public:
    ContentView(model::ModelContext& modelContext,
                sync::Downloader& downloader,
                QWidget* parent = nullptr);
    ~ContentView() override;

    sync::RSSManager& rssManager();
    model::FeedPtr selectedFeed() const;

public Q_SLOTS:
    // The receivers of the two app-wide notifications.
    void showAddFeed();
    void deleteFeed(); // asks for confirmation, only while a feed is selected
};

} // namespace tramlo::ui
