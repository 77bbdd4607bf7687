#pragma once

// What the jobs without a window share: their lines on the terminal and the store they open.

#include "model/Store.h"

#include <QString>

#include <cstdio>
#include <memory>

namespace tramlo::app {

// One line that may quote a path, a file's content or a server's words: made terminal-safe,
// written to `stream` and flushed.
void printLine(std::FILE* stream, const QString& line);

// Opens the default store for one job, its autosave off: one explicit save per job, as nothing is
// left for a timer that never runs there. On failure prints why (unless the running app holds it
// and `isLocked` is asked for) and gives null.
std::unique_ptr<model::Store> openJobStore(bool* isLocked = nullptr);

} // namespace tramlo::app
