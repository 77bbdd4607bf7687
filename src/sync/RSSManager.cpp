#include "RSSManager.h"

#include "sync/Downloader.h"

namespace tramlo::sync {

RSSManager::RSSManager(Downloader& downloader,
                       std::chrono::milliseconds refreshInterval,
                       QObject* parent)
    : QObject(parent)
    , m_downloader(downloader)
    , m_refreshInterval(refreshInterval)
{}

RSSManager::~RSSManager() = default;

bool RSSManager::isLoading() const
{
    return m_runningSubscriptions > 0;
}

} // namespace tramlo::sync
