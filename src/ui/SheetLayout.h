#pragma once

// Sets up the frame the window's sheets share: a window-modal dialog of fixed width headed by
// its title; what goes below the title is each sheet's own.

#include <QString>

class QDialog;
class QVBoxLayout;

namespace tramlo::ui {

struct SheetMetrics
{
    int width = 0;   // the sheet's fixed width
    int padding = 0; // the margin round its contents
    int spacing = 0; // the space between the title and each part below it
};

// Makes `sheet` a window-modal sheet titled `title`, adds that title centred in the title font,
// and returns the column (owned by `sheet`) that the sheet's other parts go in.
QVBoxLayout* setUpSheet(QDialog& sheet, const QString& title, const SheetMetrics& metrics);

} // namespace tramlo::ui
