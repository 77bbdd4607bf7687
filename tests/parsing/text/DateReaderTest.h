/*
 * Declares a Qt Test class for reading dates, where a slot ending in _data fills the rows for the
 * test slot of the same name.
 */
#pragma once

#include <QObject>

class DateReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsDate_data();
    void readsDate();
    void rejectsUnreadableOrWrongDate_data();
    void rejectsUnreadableOrWrongDate();
    void oneReaderServesManyTexts();
    void shortcutNeverChangesResult();
    void zonelessTextIsReadInProcessTimeZone_data();
    void zonelessTextIsReadInProcessTimeZone();
};
