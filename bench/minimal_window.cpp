// The baseline for the start-up benchmark: a bare Qt Widgets window of the app's minimum size that
// quits once it has painted, as tramlo-feed does with TRAMLO_EXIT_AFTER_FIRST_PAINT=1.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

namespace {

class FirstPaintQuit : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && watched->isWidgetType()) {
            m_seen = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setMinimumSize(600, 400);
    window.resize(960, 640);
    FirstPaintQuit quit;
    application.installEventFilter(&quit);
    window.show();
    return application.exec();
}
