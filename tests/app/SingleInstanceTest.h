#pragma once

// The single-instance socket against starts that are slow, repeated or hostile: a running one
// busy for longer than the old wait, a hand-over sent twice, lines of another protocol, and
// local connections that never finish a message.

#include <QObject>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void aBusyFirstActsOnTheHandOverOnce();
    void aRepeatedOrExpiredHandOverIsAnsweredButNotActedOn();
    void connectionsBeyondSixteenAreClosed();
    void idleConnectionsAreClosed();
};
