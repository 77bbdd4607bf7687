// Saves records to the store file named on the command line, reports it, and dies by SIGKILL at
// once: the test then checks that nothing saved was lost.

#include "model/Store.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STORE-FILE POST-COUNT\n", argv[0]);
        return 2;
    }
    using namespace tramlo::model;
    StoreOpenResult result = Store::open(QString::fromLocal8Bit(argv[1]));
    if (!result.store) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
        return 1;
    }
    ModelContext& context = result.store->mainContext();
    const FeedPtr feed = makeFeed(QStringLiteral("https://a.example/feed"), QStringLiteral("Kept"));
    context.insert(feed);
    const int count = QByteArray(argv[2]).toInt();
    for (int i = 0; i < count; ++i) {
        context.insert(makePost(feed->id, QStringLiteral("Post %1").arg(i), {}, {}, {}, i));
    }
    if (!context.save()) {
        return 1;
    }
    std::printf("saved %s\n", qPrintable(feed->id.toString(QUuid::WithoutBraces)));
    std::fflush(stdout);
    std::raise(SIGKILL);
    return 0;
}
