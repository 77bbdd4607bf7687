#pragma once

// Shows a post list and returns once its cards have been painted for the first time: what a
// person waits for after choosing a feed or a view.

#include "ui/PostCardList.h"
#include "ui/PostListView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <memory>

namespace tramlo::bench {

// Notes the first paint of the widget it watches.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

inline std::unique_ptr<ui::PostListView>
showUntilPainted(std::unique_ptr<ui::PostListView> view, int width, int height)
{
    PaintWatch watch;
    view->cardList()->viewport()->installEventFilter(&watch);
    view->resize(width, height);
    view->show();
    while (!watch.painted) {
        QCoreApplication::processEvents();
    }
    view->cardList()->viewport()->removeEventFilter(&watch);
    return view;
}

} // namespace tramlo::bench
