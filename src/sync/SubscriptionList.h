#pragma once

// Importing and exporting subscription lists (OPML files) against the store: the work behind the
// File menu's import and export and the program's --import and --export. Downloads nothing:
// imported feeds are stored at once and refreshed by whoever holds the refresh queue.

#include "model/Feed.h"
#include "model/ModelContext.h"
#include "parsing/OPML.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFuture>
#include <QString>

#include <vector>

namespace tramlo::sync {

struct ImportSummary
{
    std::vector<model::FeedPtr> importedFeeds; // stored, in the file's order
    int alreadySubscribed = 0;                 // the store had the address already
    int repeated = 0;                          // the file named the address before
    int notWebAddresses = 0;                   // not an http or https address
    QString errorMessage; // the file could not be read or the save failed: nothing was imported

    bool succeeded() const { return errorMessage.isEmpty(); }

    int imported() const { return int(importedFeeds.size()); }

    int skipped() const { return alreadySubscribed + repeated + notWebAddresses; }

    // One line for the person: "Imported 147 feeds. 3 were already subscribed."
    QString text() const;
};

class SubscriptionList
{
    Q_DECLARE_TR_FUNCTIONS(SubscriptionList)

public:
    // Reads the OPML document and stores its new feeds in one save. Addresses are compared after
    // readFeedAddress has read them, with the stored ones read the same way.
    static ImportSummary importDocument(model::ModelContext& context, const QByteArray& document);
    // The same for a file; the error names the file.
    static ImportSummary importFile(model::ModelContext& context, const QString& path);

    // importFile in two steps, so a window reads a large file without stalling: readFile reads
    // and parses it and touches no store (any thread; its error is the summary's whole line),
    // storeRead stores what it read (the context's thread).
    static parsing::OPMLReadResult readFile(const QString& path);
    static QFuture<parsing::OPMLReadResult> readFileOffThread(const QString& path);
    static ImportSummary storeRead(model::ModelContext& context,
                                   const parsing::OPMLReadResult& read);

    // Every stored feed, by title, as an OPML 2.0 document.
    static QByteArray exportDocument(model::ModelContext& context);
    // Writes exportDocument() to the file, atomically (a temporary file renamed into place), to
    // a FIFO or character device in place, or to standard output for "-"; never replaces what
    // is not a regular file. On failure returns false with one line for the person.
    // A file that holds any password (feedsWithPasswords() > 0) is readable by its owner alone.
    static bool exportFile(model::ModelContext& context, const QString& path, QString& error);
    // Stored feeds whose address has a password written into it.
    static int feedsWithPasswords(model::ModelContext& context);
    // exportFile for feeds read without a context (by a second process, beside the running app).
    static bool
    exportFeeds(const std::vector<parsing::OPMLFeed>& feeds, const QString& path, QString& error);

private:
    static bool writeExport(const QByteArray& document,
                            bool holdsPasswords,
                            const QString& path,
                            QString& error);
    static ImportSummary storeFeeds(model::ModelContext& context,
                                    const std::vector<parsing::OPMLFeed>& entries);
};

} // namespace tramlo::sync
