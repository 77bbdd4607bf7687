/*
 * Declares the slots that Qt Test calls by name. Where a slot has a partner ending in _data, that
 * partner runs first to fill a table, and the slot then runs once for each row.
 */
#pragma once

#include <QObject>

// What the parser reads from a feed document: fields, their precedence, links and structure.
class RSSParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEntriesInDocumentOrder_data();
    void readsEntriesInDocumentOrder();
    void readsTextWhole_data();
    void readsTextWhole();
    void takesFieldsFromTheRightElement_data();
    void takesFieldsFromTheRightElement();
    void matchesElementsByNamespace_data();
    void matchesElementsByNamespace();
    void takesOneDateAndOneDescription_data();
    void takesOneDateAndOneDescription();
    void readsAtomTextByType_data();
    void readsAtomTextByType();
    void choosesEntryLink_data();
    void choosesEntryLink();
    void resolvesRelativeLinks_data();
    void resolvesRelativeLinks();
    void tellsWhetherDocumentIsFeed_data();
    void tellsWhetherDocumentIsFeed();
    // Has no _data partner, so it runs once, without a table.
    void readsDatesAndCleansDescriptions();
};
