#pragma once

#include <QObject>

// The whole post each format gives: content as HTML, its base, the author and the enclosures.
class EntryContentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsWholePost_data();
    void readsWholePost();
    void boundsContent();
};
