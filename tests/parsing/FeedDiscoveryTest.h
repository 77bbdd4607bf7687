/*
 * Declares the Qt Test case for finding feeds in web pages.
 */
#pragma once

#include <QObject>

class FeedDiscoveryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsFeedLinksInPageOrder_data();
    void findsFeedLinksInPageOrder();
};
