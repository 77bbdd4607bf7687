/*
 * Shares output and store opening between jobs that have no window; openJobStore explains an open
 * failure through printLine before it gives null.
 */
#include "TerminalJob.h"

#include "sync/TerminalText.h"

#include <QCoreApplication>

namespace tramlo::app {

void printLine(std::FILE* stream, const QString& line)
{
    std::fprintf(stream, "%s\n", sync::terminalSafe(line).toLocal8Bit().constData());
    std::fflush(stream);
}

std::unique_ptr<model::Store> openJobStore(bool* isLocked)
{
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("TerminalJob", text);
    };
    const QString path = model::Store::defaultPath();
    model::StoreOpenResult opened = model::Store::open(path);
    if (isLocked) {
        *isLocked = opened.isLockedByAnotherProcess;
        // isLocked is set whenever it is passed, so after a null the caller can tell a silent lock
        // (true) from a failure already explained on stderr (false).
        if (*isLocked) {
            return nullptr;
        }
    }
    if (!opened.store) {
        printLine(stderr,
                  tr("tramlo-feed: cannot open the feed store at %1: %2")
                      .arg(path, opened.error.isEmpty() ? tr("unknown error") : opened.error));
        return nullptr;
    }
    opened.store->mainContext().setAutosaveEnabled(false);
    return std::move(opened.store);
}

} // namespace tramlo::app
