// Puts records into the store file named on the command line and dies by SIGKILL, so that no
// destructor and no exit handler runs: the test then checks that nothing was lost.
//   save: saves explicitly, then dies.
//   quit: saves nothing itself; the application quits its event loop, then the process dies.

#include "model/Store.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 || (std::strcmp(argv[3], "save") != 0 && std::strcmp(argv[3], "quit") != 0)) {
        std::fprintf(stderr, "usage: %s STORE-FILE POST-COUNT save|quit\n", argv[0]);
        return 2;
    }
    using namespace tramlo::model;
    StoreOpenResult result = Store::open(QString::fromLocal8Bit(argv[1]));
    if (!result.store) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
        return 1;
    }
    ModelContext& context = result.store->mainContext();
    context.setAutosaveEnabled(false); // only what is tested may bring the records to the file
    const FeedPtr feed = makeFeed(QStringLiteral("https://a.example/feed"), QStringLiteral("Kept"));
    context.insert(feed);
    const int count = QByteArray(argv[2]).toInt();
    for (int i = 0; i < count; ++i) {
        context.insert(makePost(feed->id, QStringLiteral("Post %1").arg(i), {}, {}, {}, i));
    }
    if (std::strcmp(argv[3], "save") == 0) {
        if (!context.save()) {
            return 1;
        }
    } else {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    std::printf("saved %s\n", qPrintable(feed->id.toString(QUuid::WithoutBraces)));
    std::fflush(stdout);
    std::raise(SIGKILL);
    return 0;
}
