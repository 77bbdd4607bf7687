// Figures for the post list: opening a feed of 10,000 posts (query, item model, first paint) and
// scrolling through it, against a feed of 20, on the offscreen platform; a search keystroke over
// the 10,000 (target under 16 ms); how much memory the long list adds; and a further page started
// after the last post loaded against the list's beginning read again. Prints figures; never
// pass/fail.

#include "FirstPaint.h"

#include "model/ModelContext.h"
#include "model/Store.h"
#include "sync/Downloader.h"
#include "sync/RSSManager.h"
#include "sync/RefreshQueue.h"
#include "ui/ContentView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"
#include "ui/PostRowView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>

using namespace tramlo;

namespace {

constexpr int viewWidth = 900;
constexpr int viewHeight = 800;

// Resident memory of this process in bytes, from /proc (Linux only; 0 elsewhere).
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
        }
    }
    return 0;
}

// One store file with a feed of 20 and a feed of 10,000 posts, written once.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<model::Store> store;
    std::map<int, model::FeedPtr> feeds;

    Fixture()
    {
        store = model::Store::open(dir.filePath(QStringLiteral("bench.sqlite"))).store;
        const QString description = QStringLiteral(
            "The new release brings many improvements to the graphics stack, accessibility and "
            "input handling. Here is everything you need to know before upgrading, including "
            "the deprecations and how to port your code with minimal fuss, and a little more.");
        for (const int count : {20, 10000}) {
            auto feed = model::makeFeed(QStringLiteral("https://example.com/%1.xml").arg(count),
                                        QStringLiteral("Feed of %1").arg(count));
            context().insert(feed);
            const QDateTime newest(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
            for (int index = 0; index < count; ++index) {
                context().insert(model::makePost(
                    feed->id,
                    QStringLiteral("Post number %1 with a title of ordinary length").arg(index),
                    QStringLiteral("https://example.com/posts/%1").arg(index),
                    index % 7 == 6 ? std::nullopt : std::optional(newest.addSecs(-3600 * index)),
                    index % 5 == 4 ? std::nullopt : std::optional(description),
                    index));
            }
            feeds[count] = feed;
        }
        context().save();
    }

    model::ModelContext& context() { return store->mainContext(); }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

// Builds and shows the list, and returns once its cards have been painted for the first time.
std::unique_ptr<ui::PostListView> openAndPaint(const model::FeedPtr& feed)
{
    return tramlo::bench::showUntilPainted(
        std::make_unique<ui::PostListView>(fixture().context(), feed), viewWidth, viewHeight);
}

// Waits until every card is measured (the list measures them in batches between paints).
void finishLayout(ui::PostListView& view)
{
    ui::PostCardList& list = *view.cardList();
    const QModelIndex last = list.model()->index(list.model()->rowCount() - 1, 0);
    while (!list.visualRect(last).isValid() ||
           list.verticalScrollBar()->maximum() < list.visualRect(last).bottom() +
                                                     list.verticalScrollBar()->value() -
                                                     list.viewport()->height()) {
        QCoreApplication::processEvents();
    }
}

// Scrolls a screen at a time to the list's very end, painting each screen; the list fetches its
// further posts as the end of those fetched comes into view. The screens painted.
std::int64_t scrollToEnd(ui::PostListView& view, int step)
{
    ui::PostCardList& list = *view.cardList();
    QScrollBar& bar = *list.verticalScrollBar();
    std::int64_t frames = 0;
    int value = 0;
    for (;;) {
        for (; value <= bar.maximum(); value += step) {
            bar.setValue(value);
            list.viewport()->repaint();
            ++frames;
        }
        const int fetched = list.model()->rowCount();
        bar.setValue(bar.maximum());
        finishLayout(view);
        if (list.model()->rowCount() == fetched) {
            return frames;
        }
    }
}

std::map<int, double> firstPaintSeconds;
std::map<int, double> fetchSeconds;

void openFeed(benchmark::State& state)
{
    const model::FeedPtr feed = fixture().feeds.at(static_cast<int>(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<ui::PostListView> view = openAndPaint(feed);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    firstPaintSeconds[static_cast<int>(state.range(0))] =
        total / static_cast<double>(state.iterations());
}

// The store's part of opening: the live query's first fetch, for comparison with openFeed.
void fetchOnly(benchmark::State& state)
{
    const model::FeedPtr feed = fixture().feeds.at(static_cast<int>(state.range(0)));
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const std::unique_ptr<model::PostQuery> posts(
            model::postsOfFeed(fixture().context(), feed->id));
        benchmark::DoNotOptimize(posts->results().data());
    }
    fetchSeconds[static_cast<int>(state.range(0))] =
        static_cast<double>(timer.nsecsElapsed()) / 1e9 / static_cast<double>(state.iterations());
}

// Measuring one card, as the list does once per post and width: a feed's usual excerpt against
// a whole article in the description (only its first three lines are laid out).
void measureCard(benchmark::State& state)
{
    const QString excerpt = QStringLiteral("A short excerpt of the post, two lines at most. ");
    const QString description = state.range(0) == 0 ? excerpt : excerpt.repeated(1000);
    ui::PostRowView card(model::makePost(QUuid::createUuid(),
                                         QStringLiteral("A title of ordinary length"),
                                         QStringLiteral("https://example.com/post"),
                                         QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC),
                                         description,
                                         0));
    int width = 700;
    for (auto _ : state) {
        // Another width each time: the card keeps its last measurement for its last width.
        benchmark::DoNotOptimize(card.heightForWidth(width));
        width = width == 700 ? 701 : 700;
    }
    state.SetLabel(state.range(0) == 0 ? "excerpt" : "whole article (48 KB)");
}

// One screen further each frame, painted at once, from the top to the bottom.
void scrollThrough(benchmark::State& state)
{
    const model::FeedPtr feed = fixture().feeds.at(static_cast<int>(state.range(0)));
    std::unique_ptr<ui::PostListView> view = openAndPaint(feed);
    finishLayout(*view);
    ui::PostCardList& list = *view->cardList();
    std::int64_t frames = 0;
    for (auto _ : state) {
        frames += scrollToEnd(*view, list.viewport()->height());
    }
    state.SetItemsProcessed(frames);
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

// What the open, fully measured and scrolled list adds to the process: its records, item
// model and row geometry. Runs first, before other runs have left freed memory to reuse.
void memoryOfOpenList(benchmark::State& state)
{
    const model::FeedPtr feed = fixture().feeds.at(static_cast<int>(state.range(0)));
    double growth = 0;
    for (auto _ : state) {
        QCoreApplication::processEvents();
        malloc_trim(0);
        const double before = residentBytes();
        std::unique_ptr<ui::PostListView> view = openAndPaint(feed);
        finishLayout(*view);
        scrollToEnd(*view, viewHeight);
        growth = residentBytes() - before;
        state.counters["posts"] = static_cast<double>(view->postModel()->rowCount());
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rss_growth_MB"] = growth / (1024.0 * 1024.0);
}

double firstKeystrokeSeconds = 0;

// One keystroke in the post search over 10,000 posts: the rows narrowed and the cards repainted.
// The texts grow and shrink as typing and deleting do; each keeps some posts in view.
void searchKeystroke(benchmark::State& state)
{
    const model::FeedPtr feed = fixture().feeds.at(static_cast<int>(state.range(0)));
    std::unique_ptr<ui::PostListView> view = openAndPaint(feed);
    view->showFind();
    const QStringList texts{QStringLiteral("n"),
                            QStringLiteral("nu"),
                            QStringLiteral("num"),
                            QStringLiteral("numb"),
                            QStringLiteral("number 1"),
                            QStringLiteral("number 12"),
                            QStringLiteral("number 1"),
                            QStringLiteral("numb")};
    QElapsedTimer first;
    first.start();
    view->searchField()->setText(QStringLiteral("p")); // the first one folds every post once
    view->cardList()->viewport()->repaint();
    firstKeystrokeSeconds = static_cast<double>(first.nsecsElapsed()) / 1e9;
    qsizetype next = 0;
    for (auto _ : state) {
        view->searchField()->setText(texts[next]);
        view->cardList()->viewport()->repaint();
        next = (next + 1) % texts.size();
    }
    state.counters["rows"] = static_cast<double>(view->postModel()->rowCount());
}

// Marking the 10,000 posts of the shown feed read (then unread, and so on) until the sidebar's
// count and the window title have followed: one SQL update, the counts from SQL, the list's
// cards repainted. Target: under 100 ms.
void markAllRead(benchmark::State& state)
{
    const model::FeedPtr feed = fixture().feeds.at(static_cast<int>(state.range(0)));
    sync::Downloader downloader;
    sync::RefreshQueue queue(downloader);
    sync::RSSManager manager(queue);
    // Never shown, so no refresh reaches the network; the post list is shown on its own.
    ui::ContentView window(fixture().context(), manager);
    window.setSelectedFeed(feed);
    auto* posts = qobject_cast<ui::PostListView*>(window.detailView());
    posts->resize(viewWidth, viewHeight);
    auto* feeds = static_cast<ui::FeedListModel*>(window.sidebar()->model());
    const QModelIndex row = feeds->index(feeds->rowOf(feed->id));
    bool read = true;
    for (auto _ : state) {
        fixture().context().setAllRead(feed->id, read);
        const int expected = read ? 0 : static_cast<int>(state.range(0));
        while (row.data(ui::FeedListModel::UnreadCountRole).toInt() != expected) {
            QCoreApplication::processEvents();
        }
        posts->cardList()->viewport()->repaint();
        read = !read;
    }
    fixture().context().setAllRead(feed->id, false);
    fixture().context().save();
}

BENCHMARK(memoryOfOpenList)->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(openFeed)->Arg(20)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fetchOnly)->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(measureCard)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(markAllRead)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(searchKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollThrough)->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A further page of 50 of the 10,000-post feed with `depth` posts loaded: started after the last
// post loaded, against the list's beginning read again up to the page's end (as every page did
// before), in turn, round after round. Medians and ranges in ms.
void printFurtherPages()
{
    model::ModelContext& context = fixture().context();
    const QUuid feedID = fixture().feeds.at(10000)->id;
    const std::vector<model::PostPtr> whole =
        context.fetchPosts(feedID, model::PostOrder::NewestFirst);
    const auto print = [](const char* name, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("  %-52s median %6.2f ms  range %.2f-%.2f ms\n",
                    name,
                    ms[ms.size() / 2],
                    ms.front(),
                    ms.back());
    };
    std::printf("a further page of 50 in the 10000-post feed (interleaved, 15 rounds):\n");
    for (const std::size_t depth : {std::size_t(1000), std::size_t(9950)}) {
        const std::vector<model::PostPtr> loaded(
            whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(depth));
        std::vector<double> after;
        std::vector<double> again;
        for (int round = 0; round < 15; ++round) {
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(context.fetchPostsPageAfter(feedID, loaded, 50).posts.data());
            after.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            timer.start();
            benchmark::DoNotOptimize(context.fetchPostsPage(feedID, depth + 50).posts.data());
            again.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        const std::string at = " at " + std::to_string(depth) + " loaded";
        print(("after the last post loaded" + at).c_str(), after);
        print(("the beginning read again" + at).c_str(), again);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    printFurtherPages();
    if (firstPaintSeconds.count(20) && firstPaintSeconds.count(10000)) {
        std::printf("first paint, 10000 posts against 20: %.2fx (target within 2x)\n",
                    firstPaintSeconds[10000] / firstPaintSeconds[20]);
    }
    if (fetchSeconds.count(10000)) {
        // Opening includes the store's fetch of every post; the rest is the list's own work.
        std::printf("the store's fetch of 10000 posts alone: %.1f ms\n", fetchSeconds[10000] * 1e3);
    }
    if (firstKeystrokeSeconds > 0) {
        std::printf("the first search keystroke over 10000 posts (folds each post once): %.1f ms\n",
                    firstKeystrokeSeconds * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}
