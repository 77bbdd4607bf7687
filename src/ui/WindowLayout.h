#pragma once

// The main window's remembered layout: its size and place, the splitter and the selected feed,
// kept in the config folder (QSettings) between runs. Reads and writes settings; nothing else.

#include <QString>

namespace tramlo::ui {

class ContentView;

// The file the layout is kept in: window.ini in the application's config folder
// (XDG_CONFIG_HOME/tramlo-feed).
QString windowLayoutPath();

void saveWindowLayout(const ContentView& window);

// Puts the window back where it was, clamped to the screens it can show on now, and selects the
// feed selected last (when it still exists). Does nothing when nothing was kept.
void restoreWindowLayout(ContentView& window);

} // namespace tramlo::ui
