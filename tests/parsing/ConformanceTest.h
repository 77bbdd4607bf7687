#pragma once

#include <QObject>

// The shared conformance corpus (outside the repository): every document's expected result.
class ConformanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesExpectedResult_data();
    void matchesExpectedResult();
};
