#pragma once

#include <QObject>

class StoreFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstOpenCreatesFolderAndFile();
    void storeInMemoryWorks();
};
