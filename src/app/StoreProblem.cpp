/*
 * Turns a failure to open the store into a message box: the path is cut to its folder, the folder
 * is examined on disk, and the finding goes above the caller's own error text.
 */
#include "StoreProblem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace tramlo::app {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("StoreProblem", text);
}

} // namespace

QString storeFolderProblem(const QString& folder)
{
    // The folder, else the nearest one above it that exists: that is where the app must write.
    QFileInfo info(folder);
    // Climbs one folder at a time: for /a/b/c with only /a present it tries /a/b, then stops at
    // /a. The last two tests end the climb where a path has no parent left.
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath()) {
        info = QFileInfo(info.absolutePath());
    }
    if (!info.exists()) {
        return {};
    }
    const QString path = QDir::toNativeSeparators(info.absoluteFilePath());
    // Tested before the permission, since a file one may write to still cannot hold a folder.
    if (!info.isDir()) {
        return tr("%1 is a file, where a folder should be.").arg(path);
    }
    if (!info.isWritable()) {
        return tr("You have no permission to write in %1.").arg(path);
    }
    return {};
}

std::unique_ptr<QMessageBox> makeStoreProblemBox(const QString& storePath, const QString& error)
{
    const QString folder = QFileInfo(storePath).absolutePath();
    const QString problem = storeFolderProblem(folder);
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical,
                                             tr("Tramlo Feed"),
                                             tr("Tramlo Feed cannot keep your feeds in the "
                                                "folder %1.")
                                                 .arg(QDir::toNativeSeparators(folder)),
                                             QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText); // paths are shown as they are, never as markup
    box->setInformativeText(problem.isEmpty() ? error : problem + u'\n' + error);
    return box;
}

} // namespace tramlo::app
