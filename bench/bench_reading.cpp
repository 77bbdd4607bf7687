// Figures for the reading pane, offscreen: selecting a card until the pane has painted its text,
// for a typical post (20 KB of HTML, 5 images already in the cache folder) and for the hostile
// sizes (1 MiB of HTML, a table of 10,000 cells, 50 images, 1 MB without a break point); the
// longest gap between two turns of the event loop while the pane lays out; resident memory across
// 100 posts read one after another. Anchor, timed in the same run and interleaved: the same window
// selecting a post with no content (its three-line description only). Prints figures; never
// pass/fail.

#include "model/ModelContext.h"
#include "model/Store.h"
#include "sync/PostImages.h"
#include "ui/PostCardList.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"
#include "ui/PostReaderView.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <memory>
#include <vector>

using namespace tramlo;

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    return 0;
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString paragraphs(qsizetype bytes)
{
    QString html;
    for (int i = 0; html.size() < bytes; ++i) {
        html +=
            QStringLiteral("<p>Paragraph %1 of the post, with <a href=\"https://example.org/%1\">"
                           "a link</a>, <em>emphasis</em> and enough words to wrap over "
                           "several lines of a reading pane of ordinary width.</p>")
                .arg(i);
    }
    return html;
}

QString images(int count)
{
    QString html;
    for (int i = 0; i < count; ++i) {
        html +=
            QStringLiteral("<p><img src=\"https://images.example/%1.png\" alt=\"Picture %1\"></p>")
                .arg(i);
    }
    return html;
}

QString table(int cells)
{
    QString html = QStringLiteral("<table>");
    const int columns = 10;
    for (int i = 0; i < cells; ++i) {
        if (i % columns == 0) {
            html += QStringLiteral("<tr>");
        }
        html += QStringLiteral("<td>%1</td>").arg(i);
        if (i % columns == columns - 1) {
            html += QStringLiteral("</tr>");
        }
    }
    return html + QStringLiteral("</table>");
}

struct Case
{
    const char* name;
    QString html;
};

struct Figures
{
    std::vector<double> paintMs;
    std::vector<double> stallMs;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 7;

    const std::vector<Case> cases = {
        {"anchor: description only", {}},
        {"typical: 20 KB, 5 cached images", paragraphs(20 * 1024 - 400) + images(5)},
        {"1 MiB of HTML", paragraphs(1024 * 1024 - 200)},
        {"table of 10,000 cells", table(10'000)},
        {"50 images", images(50)},
        {"1 MB without a break point",
         QStringLiteral("<p>") + QString(1'000'000, u'x') + QStringLiteral("</p>")},
    };

    auto store = model::Store::open(home.filePath(QStringLiteral("store.sqlite"))).store;
    model::ModelContext& context = store->mainContext();
    const model::FeedPtr feed =
        model::makeFeed(QStringLiteral("https://example.org/feed"), QStringLiteral("Bench"));
    context.insert(feed);
    // Two posts per case: a round reads one and then the other, so each reading is a fresh one.
    std::vector<std::array<model::PostPtr, 2>> posts;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::array<model::PostPtr, 2> pair;
        for (int k = 0; k < 2; ++k) {
            pair[std::size_t(k)] = model::makePost(
                feed->id,
                QStringLiteral("Post %1.%2").arg(c).arg(k),
                QStringLiteral("https://example.org/%1/%2").arg(c).arg(k),
                QDateTime::currentDateTimeUtc().addSecs(-qint64(c * 2 + std::size_t(k)) * 60),
                QStringLiteral("A description of three lines at most."),
                qint64(c * 2 + std::size_t(k)));
            context.insert(pair[std::size_t(k)]);
            if (!cases[c].html.isEmpty()) {
                context.setContent(pair[std::size_t(k)]->id,
                                   {.contentHTML = cases[c].html,
                                    .contentBase = QStringLiteral("https://example.org/"),
                                    .author = QStringLiteral("Ann"),
                                    .enclosures = {}});
            }
        }
        posts.push_back(pair);
    }
    context.save();

    // The typical post's images, already in the cache folder.
    sync::PostImages postImages([](sync::DownloadRequest) -> QCoro::Task<sync::DownloadResult> {
        co_return sync::DownloadResult{};
    });
    QDir().mkpath(postImages.folder());
    const QByteArray picture = png(800, 450);
    for (int i = 0; i < 50; ++i) {
        const QUrl url(QStringLiteral("https://images.example/%1.png").arg(i));
        QFile file(
            postImages.folder() + u'/' +
            QString::fromLatin1(
                QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex()));
        file.open(QIODevice::WriteOnly);
        file.write(picture);
    }

    ui::PostListView view(context, feed);
    view.setPostImages(&postImages);
    view.resize(1200, 800);
    view.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) {
        app.processEvents();
    }

    // The longest gap between two turns of the loop while `work` runs and for a while after it.
    QElapsedTimer clock;
    double longestGap = 0;
    qint64 lastTurn = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, double(now - lastTurn) / 1e6);
        lastTurn = now;
    });

    std::map<std::size_t, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t c = 0; c < cases.size(); ++c) { // interleaved: A B C … A B C …
            const model::PostPtr& post = posts[c][std::size_t(round % 2)];
            const int row = view.postModel()->rowOf(post);
            QElapsedTimer timer;
            clock.restart();
            longestGap = 0;
            // The ticker runs from the selection on: each gap between its turns is a stretch the
            // window could not answer, the selection's own work included.
            ticker.start();
            lastTurn = clock.nsecsElapsed();
            timer.start();
            bool shown = false;
            const QMetaObject::Connection showing = QObject::connect(
                view.reader(), &ui::PostReaderView::contentShown, [&] { shown = true; });
            view.cardList()->setCurrentIndex(view.postModel()->index(row));
            // A long post is cleaned on a worker: until its text is in the pane.
            while (!shown) {
                app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            }
            QObject::disconnect(showing);
            view.reader()->textView()->viewport()->repaint();
            const double paint = double(timer.nsecsElapsed()) / 1e6;
            // Then the loop runs on while the rest is laid out and the images come in.
            QElapsedTimer after;
            after.start();
            while (after.elapsed() < 400) {
                app.processEvents(QEventLoop::AllEvents, 5);
            }
            ticker.stop();
            figures[c].paintMs.push_back(paint);
            figures[c].stallMs.push_back(longestGap);
        }
    }

    const double anchor = median(figures[0].paintMs);
    std::printf(
        "%-36s %14s %18s %12s %16s\n", "case", "paint ms", "range", "x anchor", "stall ms (max)");
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Figures& f = figures[c];
        const auto [lo, hi] = std::minmax_element(f.paintMs.begin(), f.paintMs.end());
        std::printf("%-36s %14.2f %8.2f-%-9.2f %12.2f %16.2f\n",
                    cases[c].name,
                    median(f.paintMs),
                    *lo,
                    *hi,
                    median(f.paintMs) / anchor,
                    *std::max_element(f.stallMs.begin(), f.stallMs.end()));
    }

    // Memory: 100 posts read in turn, the typical one and the plain one alternating with the
    // others; resident memory after the first ten against after all hundred.
    std::vector<model::PostPtr> order;
    for (int i = 0; i < 100; ++i) {
        order.push_back(posts[std::size_t(1 + i % 2)][std::size_t(i / 2 % 2)]);
    }
    double afterTen = 0;
    for (int i = 0; i < 100; ++i) {
        view.cardList()->setCurrentIndex(
            view.postModel()->index(view.postModel()->rowOf(order[std::size_t(i)])));
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 30) {
            app.processEvents(QEventLoop::AllEvents, 5);
        }
        if (i == 9) {
            malloc_trim(0);
            afterTen = residentMiB();
        }
    }
    malloc_trim(0);
    std::printf("memory: %.1f MiB after 10 posts, %.1f MiB after 100 (%+.1f MiB)\n",
                afterTen,
                residentMiB(),
                residentMiB() - afterTen);
    return 0;
}
