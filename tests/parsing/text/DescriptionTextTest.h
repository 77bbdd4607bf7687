/*
 * Declares a Qt Test class for turning descriptions into plain text; its _data slots supply the
 * rows for the slots they are named after.
 */
#pragma once

#include <QObject>

class DescriptionTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void htmlBecomesPlainText_data();
    void htmlBecomesPlainText();
    void collapsesWhiteSpaceOfPlainText_data();
    void collapsesWhiteSpaceOfPlainText();
    void blankMeansOnlyWhiteSpace_data();
    void blankMeansOnlyWhiteSpace();
    void longDescriptionKeepsAllText();
    void namedReferenceIsFoundByItsExactName();
};
