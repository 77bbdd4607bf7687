#pragma once

// The sidebar's rows with feed icons: the site's icon at the leading edge once it arrives, the
// generic symbol before and without one.

#include <QObject>

class FeedIconRowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void rowsShowTheGenericSymbolUntilTheIconArrives();
};
