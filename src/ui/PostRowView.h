#pragma once

// One post as a card: title, date, up to three lines of description and a "Read More →" link.
// Shows the post; never changes it.

#include "ElidedTextView.h"

#include "model/Post.h"

#include <QFontMetrics>
#include <QHash>
#include <QUrl>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace tramlo::ui {

class ReadMoreLink;

class PostRowView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostRowView)

public:
    static constexpr int cornerRadius = 12; // the list clips and rings its painted cards alike

    explicit PostRowView(model::PostPtr post = nullptr, QWidget* parent = nullptr);
    ~PostRowView() override;

    model::PostPtr post() const { return m_post; }

    // Shows another post (or the same one again after its fields changed); a feed title puts the
    // feed's name on the date line, as lists of several feeds show it. `withTime` adds the time
    // to the date, for a post that shares its day with another of the list.
    void setPost(model::PostPtr post, const QString& feedTitle = {}, bool withTime = false);

    // The address "Read More →" opens: only http and https with a host, and mailto with an
    // address. Anything else (file:, javascript:, custom schemes, no scheme) gets no link.
    static std::optional<QUrl> readMoreURL(const QString& link);

    // The card's text as a screen reader announces it: title, date, description.
    // Read or unread, starred, the feed (when named), the date and the first 300 characters.
    static QString accessibleSummary(const model::Post& post,
                                     const QString& feedTitle = {},
                                     bool withTime = false);

    // The date line: the calendar date in the user's locale, long form, and with `withTime` the
    // local time in the locale's short form beside it.
    static QString dateText(const QDateTime& date, bool withTime = false);

    // Where the link sits, in card coordinates; empty when the post has no usable link.
    QRect linkGeometry() const;

    // Opens the post's link with the desktop's default handler; false when there is none.
    bool openLink() const;

    void setLinkUnderlined(bool underlined);

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The height a card of `post` will about have at this width, from its texts' lengths and
    // without laying them out (the description has at most three lines, so it is bounded).
    int estimatedHeightForWidth(const model::Post& post, int width) const;

    // Whether the card shows its post as unread (a dot and a semibold title).
    bool showsUnread() const { return m_isUnread; }

    // Whether the card shows its post as starred (a star at the title's end).
    bool showsStar() const;

    // The direction the card reads in: that of its title's first strong character, else its
    // description's, else the window's. The dot, the date and the link follow it.
    Qt::LayoutDirection contentDirection() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();
    void applyDirection();
    void setUnread(bool unread);
    QString cachedDateText(const QDateTime& date, bool withTime);

    model::PostPtr m_post;
    std::optional<QUrl> m_url;
    ElidedTextView* m_title = nullptr;
    QLabel* m_date = nullptr;
    ElidedTextView* m_description = nullptr;
    ReadMoreLink* m_link = nullptr;
    QWidget* m_unreadDot = nullptr;
    QLabel* m_star = nullptr;
    QHBoxLayout* m_titleRow = nullptr;
    bool m_isUnread = false;
    // For estimates, which run for every card not yet shown.
    std::optional<QFontMetrics> m_readTitleMetrics;
    std::optional<QFontMetrics> m_unreadTitleMetrics;
    // Date lines by local calendar day: one card stands in for thousands, each date is formatted
    // once.
    QHash<qint64, QString> m_dateTexts;
};

// "Read More →": a link in the accent colour, reached by Tab, opened by click, Return or Space.
class ReadMoreLink : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadMoreLink)

public:
    explicit ReadMoreLink(QWidget* parent = nullptr);
    ~ReadMoreLink() override;

    QString text() const;
    QSize sizeHint() const override;

    // Underlined as under the pointer: the painted list marks the link Return would open.
    void setUnderlined(bool underlined);

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_underlined = false;
};

} // namespace tramlo::ui
