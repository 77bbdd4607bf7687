/*
 * Catches the URLs that code opens through QDesktopServices while an object lives, appending them
 * to a list in order of arrival so that a test can check them.
 */
#pragma once

// Receives what QDesktopServices would hand to the browser or another program.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tramlo::test {

class OpenedURLs : public QObject
{
    Q_OBJECT

public:
    explicit OpenedURLs(QStringList schemes = {QStringLiteral("https")})
        : m_schemes(std::move(schemes))
    {
        for (const QString& scheme : m_schemes) {
            // The handler is found by name at run time, so open() must remain a slot with this
            // name and a QUrl parameter.
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }

    ~OpenedURLs() override
    {
        for (const QString& scheme : m_schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    Q_DISABLE_COPY_MOVE(OpenedURLs)

    QList<QUrl> urls;

public Q_SLOTS:

    void open(const QUrl& url) { urls << url; }

private:
    QStringList m_schemes;
};

} // namespace tramlo::test
