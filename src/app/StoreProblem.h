#pragma once

// The window that says why the store could not be opened at start, for a person who started the
// app from a menu and sees no standard error: names the folder and what is wrong with it. Opens
// nothing itself.

#include <QString>

#include <memory>

class QMessageBox;

namespace tramlo::app {

// What is wrong with the folder that should hold the store (a file in its place, no permission
// to write in it); empty when nothing about the folder itself is wrong.
QString storeFolderProblem(const QString& folder);

// A modal message box, not yet shown: the folder of `storePath`, what is wrong with it, and
// `error` (the line printed on standard error) as its detail.
std::unique_ptr<QMessageBox> makeStoreProblemBox(const QString& storePath, const QString& error);

} // namespace tramlo::app
