/*
 * Prepares a dialog the caller supplies: first its window settings, then a column layout with the
 * title as its first row. The layout is installed on the dialog, which owns it, so the caller just
 * adds rows below the heading.
 */
#include "SheetLayout.h"

#include "Toolkit.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace tramlo::ui {

QVBoxLayout* setUpSheet(QDialog& sheet, const QString& title, const SheetMetrics& metrics)
{
    sheet.setWindowTitle(title);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setModal(true);
    sheet.setSizeGripEnabled(false);
    sheet.setFixedWidth(metrics.width);

    auto* root = new QVBoxLayout(&sheet);
    root->setContentsMargins(metrics.padding, metrics.padding, metrics.padding, metrics.padding);
    root->setSpacing(metrics.spacing);

    auto* heading = new QLabel(title, &sheet);
    heading->setFont(roleFont(FontRole::Title2, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);
    root->addWidget(heading, 0, Qt::AlignHCenter);
    return root;
}

} // namespace tramlo::ui
