/*
 * Turns the argument list into one CommandLine value and runs the two file jobs. Parsing only
 * decides: it opens neither the store nor the file, and a mistake comes back as a Refused value
 * that carries its message. Both jobs first try to open the default store, and the result picks
 * the way on. When another process holds the store, an import is handed to that process, while an
 * export reads the feed listing beside it.
 */
#include "CommandLine.h"

#include "SingleInstance.h"
#include "TerminalJob.h"

#include "model/Store.h"
#include "model/StoreReader.h"
#include "sync/SubscriptionList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace tramlo::app {

namespace {

// Gives these free functions the fixed translation context that a QObject class would bring along.
// While no application object or translator exists, translate() hands back the source text, so
// messages can be built that early.
QString tr(const char* text)
{
    return QCoreApplication::translate("CommandLine", text);
}

CommandLine refused(const QString& error)
{
    return CommandLine{
        .action = CommandLine::Action::Refused, .argument = {}, .user = {}, .error = error};
}

} // namespace

QString usageText()
{
    return tr(
        "Usage: tramlo-feed [ADDRESS | FILE]\n"
        "       tramlo-feed --import FILE\n"
        "       tramlo-feed --export FILE|-\n"
        "       tramlo-feed --sign-in ADDRESS --user NAME | --sign-out | --sync\n"
        "       tramlo-feed --version | --help\n"
        "\n"
        "A desktop feed reader. ADDRESS (also feed:https://\xe2\x80\xa6 or feed://\xe2\x80\xa6) "
        "opens the New Feed sheet filled in; an OPML FILE is imported, a feed FILE opens\n"
        "the sheet with its address. When Tramlo Feed already runs, the address goes to it.\n"
        "--import stores the feeds of an OPML file; --export writes every feed as OPML\n"
        "(- for standard output). Neither needs a window or a display.\n"
        "--sign-in checks NAME's password (read from standard input, or typed at a prompt) with\n"
        "the Tiny Tiny RSS server at ADDRESS and keeps it in the desktop's Secret Service;\n"
        "--sign-out forgets the account (its feeds and posts stay); --sync syncs once.");
}

// The first argument picks the branch, and the branch then checks what may follow. `--sync now` is
// recognised as Sync and then refused because of `now`. An empty list gives the default value: Run
// with no argument.
CommandLine readCommandLine(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        return {};
    }
    const QString& first = arguments.first();
    const auto unknown = [](const QString& argument) {
        return refused(tr("tramlo-feed: unknown argument \xe2\x80\x9c%1\xe2\x80\x9d (try --help)")
                           .arg(argument));
    };
    if (first == u"--import" || first == u"--export") {
        // The order of the two checks decides the message: `--import` alone, or with an empty
        // name, reports the missing file, while `--import a b` reports `b` as unknown.
        if (arguments.size() < 2 || arguments[1].isEmpty()) {
            return refused(tr("tramlo-feed: %1 needs a file (try --help)").arg(first));
        }
        if (arguments.size() > 2) {
            return unknown(arguments[2]);
        }
        // The name is passed on as typed. `-` has no special meaning yet; runExport() treats it as
        // standard output when it reports.
        return CommandLine{.action = first == u"--import" ? CommandLine::Action::Import
                                                          : CommandLine::Action::Export,
                           .argument = arguments[1],
                           .user = {},
                           .error = {}};
    }
    if (first == u"--sign-in") {
        // The size test comes first because || stops there: the indexes 1 to 3 are read only when
        // four arguments exist. The order is fixed too, so `--sign-in --user NAME ADDRESS` is
        // refused.
        if (arguments.size() < 4 || arguments[1].isEmpty() || arguments[2] != u"--user" ||
            arguments[3].isEmpty()) {
            return refused(tr("tramlo-feed: --sign-in needs ADDRESS --user NAME (try --help)"));
        }
        if (arguments.size() > 4) {
            return unknown(arguments[4]);
        }
        return CommandLine{.action = CommandLine::Action::SignIn,
                           .argument = arguments[1],
                           .user = arguments[3],
                           .error = {}};
    }
    CommandLine::Action action = CommandLine::Action::Run;
    if (first == u"--version") {
        action = CommandLine::Action::Version;
    } else if (first == u"--help" || first == u"-h") {
        action = CommandLine::Action::Help;
    } else if (first == u"--sign-out") {
        action = CommandLine::Action::SignOut;
    } else if (first == u"--sync") {
        action = CommandLine::Action::Sync;
    } else if (first.startsWith(u'-')) {
        // A lone `-` is refused here as well, so it cannot stand for a file to open.
        return unknown(first); // Qt's own options too: the app has no use for them
    }
    // The options that get this far take no argument, and for Run the address or file is `first`
    // itself. Either way a second argument is one too many.
    if (arguments.size() > 1) {
        return unknown(arguments[1]);
    }
    // An address and a file name are not told apart here; both travel as the argument of Run. An
    // empty first argument gives the same value as no arguments.
    return CommandLine{.action = action,
                       .argument = action == CommandLine::Action::Run ? first : QString(),
                       .user = {},
                       .error = {}};
}

int runImport(const QString& path)
{
    // This open is only a probe. Its result is a temporary that dies with the condition, before
    // openJobStore() opens the store for the import itself.
    if (model::Store::open(model::Store::defaultPath()).isLockedByAnotherProcess) {
        // The running app writes the store: it imports the file and answers with the summary.
        SingleInstance instance;
        QString answer;
        QString error;
        bool succeeded = false;
        // The path is made absolute against this process's working directory, since the receiving
        // process may have another one: `feeds.opml` could mean a different file there.
        if (instance.handOverImport(QFileInfo(path).absoluteFilePath(), answer, succeeded, error) !=
            SingleInstance::Role::HandedOver) {
            printLine(stderr, error);
            return 1;
        }
        // Two results are kept apart: the role above says whether the request got through, and
        // `succeeded` says how the import went. The answer is printed in both cases, but only a
        // success goes to standard output and returns 0.
        printLine(succeeded ? stdout : stderr,
                  succeeded ? answer : tr("tramlo-feed: %1").arg(answer));
        return succeeded ? 0 : 1;
    }
    const std::unique_ptr<model::Store> store = openJobStore();
    if (!store) {
        return 1;
    }
    const sync::ImportSummary summary =
        sync::SubscriptionList::importFile(store->mainContext(), path);
    if (!summary.succeeded()) {
        printLine(stderr, tr("tramlo-feed: %1").arg(summary.errorMessage));
        return 1;
    }
    // The feeds' posts arrive with the next start, which refreshes every feed.
    printLine(stdout, summary.text());
    return 0;
}

// The first two branches, store opened here or held by another process, both fill `count`,
// `secrets` and `written`, so that one report at the end serves them. The third has nothing to
// export and returns at once.
int runExport(const QString& path)
{
    const QString storePath = model::Store::defaultPath();
    model::StoreOpenResult opened = model::Store::open(storePath);
    std::size_t count = 0;
    int secrets = 0;
    QString error;
    bool written = false;
    if (opened.store) {
        // An export only reads, so automatic saving is turned off before the context is used for
        // anything else.
        opened.store->mainContext().setAutosaveEnabled(false);
        model::ModelContext& context = opened.store->mainContext();
        count = context.fetchFeeds().size();
        secrets = sync::SubscriptionList::feedsWithPasswords(context);
        written = sync::SubscriptionList::exportFile(context, path, error);
    } else if (opened.isLockedByAnotherProcess) {
        // The running app writes the store; reading beside it is allowed.
        const auto listing = model::readFeedListing(storePath, error);
        // No listing means the store could not be read. An empty listing is a valid answer and
        // goes on to the export with a count of 0.
        if (!listing) {
            printLine(
                stderr,
                tr("tramlo-feed: cannot read the feed store at %1: %2").arg(storePath, error));
            return 1;
        }
        std::vector<parsing::OPMLFeed> feeds;
        for (const model::FeedListing& feed : *listing) {
            feeds.push_back({.url = feed.url,
                             .title = feed.title,
                             .homePage = feed.homePage,
                             .folder = feed.folder});
            // A password counts when it is part of the feed's address, in the form
            // `name:password@`; a name without a password adds 0. This stands in for
            // feedsWithPasswords(), which needs a context.
            secrets += QUrl(feed.url).password().isEmpty() ? 0 : 1;
        }
        count = feeds.size();
        written = sync::SubscriptionList::exportFeeds(feeds, path, error);
    } else {
        printLine(stderr,
                  tr("tramlo-feed: cannot open the feed store at %1: %2")
                      .arg(storePath, opened.error.isEmpty() ? tr("unknown error") : opened.error));
        return 1;
    }
    if (!written) {
        printLine(stderr, tr("tramlo-feed: %1").arg(error));
        return 1;
    }
    if (path != u"-") { // the document itself is the output otherwise
        // The path is filled in last. If another arg() followed it, a file name containing `%1`
        // would itself be taken for a place marker.
        QString line = (count == 1 ? tr("Exported %1 feed to %2.") : tr("Exported %1 feeds to %2."))
                           .arg(count)
                           .arg(path);
        // A device or FIFO written in place keeps its own permissions: nothing to say of them.
        if (secrets > 0 && QFileInfo(path).isFile()) {
            // arg() binds more tightly than +, so it fills only the new sentence and leaves the
            // path already in `line` untouched.
            line += u' ' + (secrets == 1 ? tr("The file holds the password of %1 feed; only you "
                                              "can read it.")
                                         : tr("The file holds the passwords of %1 feeds; only "
                                              "you can read it."))
                               .arg(secrets);
        }
        printLine(stdout, line);
    }
    return 0;
}

} // namespace tramlo::app
