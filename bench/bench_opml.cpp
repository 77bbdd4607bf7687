// Figures for subscription lists and feed icons: importing an OPML file of 1,000 feeds up to the
// stored rows (no downloads), against reading the file alone; and the sidebar with 1,000 feeds,
// with their icons and without, for its first paint and for scrolling. Prints figures; never
// pass/fail. Run with QT_QPA_PLATFORM=offscreen.

#include "RatioReporter.h"

#include "model/LiveQuery.h"
#include "model/Store.h"
#include "parsing/OPML.h"
#include "sync/FeedIcons.h"
#include "sync/SubscriptionList.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace tramlo;

namespace {

constexpr int feedCount = 1000;

QByteArray opmlOf(int count)
{
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        if (i % 50 == 0) {
            body += i ? "</outline><outline text=\"Folder\">" : "<outline text=\"Folder\">";
        }
        body += "<outline type=\"rss\" text=\"Feed number " + QByteArray::number(i) +
                "\" xmlUrl=\"https://site" + QByteArray::number(i) +
                ".example.com/feed.xml\" htmlUrl=\"https://site" + QByteArray::number(i) +
                ".example.com/\"/>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"2.0\"><head><title>x</title>"
           "</head><body>" +
           body + "</outline></body></opml>";
}

const QByteArray& document()
{
    static const QByteArray bytes = opmlOf(feedCount);
    return bytes;
}

void readOnly(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(parsing::readOPML(document()).feeds.size());
    }
}

// Into an empty store file each time: read, check, insert, one save to disk.
void importToStored(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::unique_ptr<model::Store> store =
            model::Store::open(dir.filePath(QStringLiteral("bench.sqlite"))).store;
        store->mainContext().setAutosaveEnabled(false);
        state.ResumeTiming();
        const sync::ImportSummary summary =
            sync::SubscriptionList::importDocument(store->mainContext(), document());
        benchmark::DoNotOptimize(summary.imported());
        state.PauseTiming();
        if (summary.imported() != feedCount || store->mainContext().hasChanges()) {
            state.SkipWithError("the import did not store every feed");
        }
        store.reset();
        state.ResumeTiming();
    }
}

// A store of 1,000 feeds, and an icon folder holding an icon for each.
struct SidebarFixture
{
    QTemporaryDir dir;
    std::unique_ptr<model::Store> store;
    QString iconFolder;

    SidebarFixture()
    {
        store = model::Store::open(dir.filePath(QStringLiteral("bench.sqlite"))).store;
        store->mainContext().setAutosaveEnabled(false);
        sync::SubscriptionList::importDocument(store->mainContext(), document());
        iconFolder = dir.filePath(QStringLiteral("icons"));
        QDir().mkpath(iconFolder);
        for (const model::FeedPtr& feed : store->mainContext().fetchFeeds()) {
            QImage icon(sync::FeedIcons::iconPixels,
                        sync::FeedIcons::iconPixels,
                        QImage::Format_ARGB32_Premultiplied);
            icon.fill(QColor::fromHsv(int(qHash(feed->id) % 360), 200, 220));
            icon.save(
                QDir(iconFolder)
                    .filePath(feed->id.toString(QUuid::WithoutBraces) + QStringLiteral(".png")));
        }
    }
};

SidebarFixture& sidebarFixture()
{
    static SidebarFixture shared;
    return shared;
}

sync::FeedIcons::Fetch noDownloads()
{
    return [](QUrl url, qint64) -> QCoro::Task<sync::DownloadResult> {
        sync::DownloadResult none;
        none.finalURL = url;
        none.error = sync::DownloadError::Network;
        co_return none;
    };
}

// The sidebar as the window builds it, with icons from the folder or none.
struct Sidebar
{
    std::unique_ptr<model::FeedQuery> query;
    std::unique_ptr<sync::FeedIcons> icons;
    std::unique_ptr<ui::FeedListModel> model;
    std::unique_ptr<ui::FeedSidebar> view;

    explicit Sidebar(bool withIcons)
    {
        SidebarFixture& f = sidebarFixture();
        query.reset(model::feedsByTitle(f.store->mainContext()));
        // A fresh icon store each time: the icons are read from the folder, as after a start.
        icons = std::make_unique<sync::FeedIcons>(
            noDownloads(), withIcons ? f.iconFolder : f.dir.filePath(QStringLiteral("none")));
        model = std::make_unique<ui::FeedListModel>(*query);
        model->setIcons(icons.get());
        view = std::make_unique<ui::FeedSidebar>();
        view->setModel(model.get());
        view->resize(300, 800);
    }

    // Shows the list, lays out every row (as its first paint needs) and paints what is visible.
    void showAndPaint()
    {
        view->show();
        // Until the platform has exposed the window nothing paints at all.
        QElapsedTimer waited;
        waited.start();
        while (!view->windowHandle() || !view->windowHandle()->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (waited.elapsed() > 5000) {
                break;
            }
        }
        // visualRect runs the list's delayed layout now, measuring every row.
        benchmark::DoNotOptimize(view->visualRect(model->index(model->rowCount() - 1)));
        view->viewport()->repaint(); // paints now, every visible row
    }
};

void firstPaint(benchmark::State& state, bool withIcons)
{
    for (auto _ : state) {
        Sidebar sidebar(withIcons);
        sidebar.showAndPaint();
        state.PauseTiming();
        sidebar.view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(withIcons ? "with icons" : "generic symbol");
}

// One screen further each frame, painted at once, top to bottom and round again.
void scrollFrame(benchmark::State& state, bool withIcons)
{
    Sidebar sidebar(withIcons);
    sidebar.showAndPaint();
    QScrollBar& bar = *sidebar.view->verticalScrollBar();
    if (bar.maximum() <= 0) {
        state.SkipWithError("the list has nothing to scroll: its rows were not laid out");
        return;
    }
    for (auto _ : state) {
        const int next = bar.value() + bar.pageStep();
        bar.setValue(next > bar.maximum() ? 0 : next);
        sidebar.view->viewport()->repaint();
    }
    state.SetLabel(withIcons ? "with icons" : "generic symbol");
}

BENCHMARK(readOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(importToStored)->Unit(benchmark::kMillisecond);

// Names of their own, so the ratios below can find each.
void firstPaintGeneric(benchmark::State& state)
{
    firstPaint(state, false);
}

void firstPaintIcons(benchmark::State& state)
{
    firstPaint(state, true);
}

void scrollFrameGeneric(benchmark::State& state)
{
    scrollFrame(state, false);
}

void scrollFrameIcons(benchmark::State& state)
{
    scrollFrame(state, true);
}

BENCHMARK(firstPaintGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(firstPaintIcons)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollFrameGeneric)->Unit(benchmark::kMicrosecond);
BENCHMARK(scrollFrameIcons)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tramlo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto print = [&](const char* what, const char* a, const char* b) {
        const auto x = reporter.timeOf(a);
        const auto y = reporter.timeOf(b);
        if (x && y && *y > 0) {
            std::printf("%s: %.2fx\n", what, *x / *y);
        }
    };
    if (const auto t = reporter.timeOf("importToStored")) {
        std::printf(
            "importing %d feeds up to stored: %.1f ms (target: under 100 ms)\n", feedCount, *t);
    }
    print("import / reading the file alone", "importToStored", "readOnly");
    print("first paint, icons / generic symbol", "firstPaintIcons", "firstPaintGeneric");
    print("scroll frame, icons / generic symbol", "scrollFrameIcons", "scrollFrameGeneric");
    return 0;
}
