/*
 * Shows one post as a rounded card made of a title row, a date line, a short description and a
 * link, and defines the link widget it uses. setPost() brings in content: it stores the post,
 * fills and hides the child widgets, settles the reading direction and marks the layout as
 * outdated. Fonts and colours come from applyStyle(), which the constructor runs first and which
 * also builds the title metrics that estimatedHeightForWidth() dereferences. The link widget only
 * emits activated(); the card decides what opens, using the address that setPost() checked and
 * kept in m_url.
 */
#include "PostRowView.h"

#include "ui/Toolkit.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int cardSpacing = 12;
constexpr int cardPadding = 10; // on all four sides: text never touches the card's edge
constexpr int descriptionLineLimit = 3;
constexpr int focusRingWidth = 2;
constexpr int unreadDotSize = 8;
constexpr int unreadDotGap = 8;                    // between the dot and the title
const QString starText = QStringLiteral("\u2605"); // BLACK STAR, drawn in the accent colour

// The unread mark before a title: a dot in the accent colour, drawn beside the title's first line.
class UnreadDot : public QWidget
{
public:
    explicit UnreadDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(unreadDotSize);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // sizePolicy() returns a copy, so the changed policy has to be set again to take effect.
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true); // read and unread titles start at the same place
        setSizePolicy(policy);
    }

    void setLineHeight(int height) { m_lineHeight = height; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(roleColour(ColourRole::Accent, palette()));
        // Centres the dot on the title's first line, not on the whole title: with a line height of
        // 24 it starts (24 - 8) / 2 = 8 pixels down. Dividing by 2.0 keeps the half pixel of an
        // odd height.
        const qreal top = (m_lineHeight - unreadDotSize) / 2.0;
        painter.drawEllipse(QRectF(0, top, unreadDotSize, unreadDotSize));
    }

private:
    int m_lineHeight = unreadDotSize;
};

// Changes two roles in a copy of the widget's palette and keeps the rest.
// ReadMoreLink::paintEvent() reads its colour back from WindowText.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

// The child widgets take the card as parent, so Qt deletes them with it. The title has no line
// limit, while the description is cut at descriptionLineLimit.
PostRowView::PostRowView(model::PostPtr post, QWidget* parent)
    : QWidget(parent)
    , m_title(new ElidedTextView(ElidedTextView::unlimited, this))
    , m_date(new QLabel(this))
    , m_description(new ElidedTextView(descriptionLineLimit, this))
    , m_link(new ReadMoreLink(this))
    , m_unreadDot(new UnreadDot(this))
    , m_star(new QLabel(starText, this))
{
    m_star->setObjectName(QStringLiteral("star"));
    m_star->setTextFormat(Qt::PlainText);
    m_star->setAlignment(Qt::AlignTop | Qt::AlignTrailing);
    m_star->setAccessibleName(tr("Starred"));
    m_star->hide();
    m_unreadDot->setObjectName(QStringLiteral("unreadDot"));
    m_title->setObjectName(QStringLiteral("title"));
    m_date->setObjectName(QStringLiteral("date"));
    m_description->setObjectName(QStringLiteral("description"));
    m_link->setObjectName(QStringLiteral("link"));
    m_date->setTextFormat(Qt::PlainText); // record texts are shown as stored, never as markup
    m_date->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    layout->setSpacing(cardSpacing);
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(unreadDotGap);
    m_titleRow->addWidget(m_unreadDot);
    // The stretch of 1 gives the title all the spare width, which pushes the star to the far end
    // of the row.
    m_titleRow->addWidget(m_title, 1);
    m_titleRow->addWidget(m_star, 0, Qt::AlignTop);
    layout->addLayout(m_titleRow);
    layout->addWidget(m_date);
    layout->addWidget(m_description);
    layout->addWidget(m_link, 0, Qt::AlignLeading);
    // The card's height follows its width (heightForWidth); it never sets a minimum of its own.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred));
    // paintEvent() leaves the corners outside the rounded shape unpainted, so Qt must not take the
    // card as filling its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(m_link, &ReadMoreLink::activated, this, [this] { openLink(); });
    applyStyle();
    setPost(std::move(post));
}

PostRowView::~PostRowView() = default;

bool PostRowView::showsStar() const
{
    // isHidden() tells whether the star itself was hidden. isVisible() would also be false
    // whenever the card or its window is not on screen.
    return !m_star->isHidden();
}

void PostRowView::setPost(model::PostPtr post, const QString& feedTitle, bool withTime)
{
    // A null post is shown through an empty local one, so the lines below need no null checks of
    // their own. The flags still test m_post, so a card without a post has neither dot nor star.
    m_post = std::move(post);
    const model::Post empty;
    const model::Post& shown = m_post ? *m_post : empty;

    m_title->setText(boundedTitle(shown.title));
    setUnread(m_post && !shown.isRead);
    m_star->setVisible(m_post && shown.isStarred);
    // The feed's name is plain text, bounded like a title.
    const QString date =
        shown.publicationDate ? cachedDateText(*shown.publicationDate, withTime) : QString();
    const QString feed = boundedTitle(feedTitle);
    m_date->setVisible(!date.isEmpty() || !feed.isEmpty());
    // With a feed "News" and a date "3 May" the line reads "News · 3 May"; with only one of them
    // it is that one alone, without the separator. With neither, the label was hidden above.
    m_date->setText(feed.isEmpty()   ? date
                    : date.isEmpty() ? feed
                                     : tr("%1 \u00b7 %2").arg(feed, date));
    // Visibility follows whether a description exists, not whether it has text: an empty one keeps
    // its place in the layout, and estimatedHeightForWidth() counts the spacing for it too.
    m_description->setVisible(shown.postDescription.has_value());
    m_description->setText(shown.postDescription.value_or(QString()));
    // The address is checked here once. The link's visibility, linkGeometry() and openLink() all
    // follow from this result.
    m_url = readMoreURL(shown.link);
    m_link->setVisible(m_url.has_value());
    m_link->setAccessibleDescription(m_url ? m_url->toDisplayString() : QString());
    setAccessibleName(boundedTitle(shown.title));
    setAccessibleDescription(accessibleSummary(shown, feedTitle, withTime));
    // Must come after m_post is replaced, since contentDirection() reads the texts from it.
    applyDirection();
    // New texts and hidden rows change the card's height, so sizes the layout has cached must be
    // dropped.
    layout()->invalidate();
}

// Works from the last fallback inwards: the window's direction backs the description's, and that
// result backs the title's. A title of digits alone thus takes the direction of a Hebrew
// description.
Qt::LayoutDirection PostRowView::contentDirection() const
{
    if (!m_post) {
        return layoutDirection();
    }
    const Qt::LayoutDirection fromDescription = ElidedTextView::paragraphDirection(
        m_post->postDescription.value_or(QString()), layoutDirection());
    return ElidedTextView::paragraphDirection(m_post->title, fromDescription);
}

// Runs for each new post and again when the window's direction changes. For a Hebrew card in an
// English window the directions differ and the title row is flipped; in a Hebrew window they
// agree, and the row stays LeftToRight because Qt mirrors it already.
void PostRowView::applyDirection()
{
    // The texts already read in their own direction; the marks around them follow the card's, so
    // a Hebrew card in an English window is mirrored whole.
    const Qt::LayoutDirection direction = contentDirection();
    // Box layouts mirror themselves in a right-to-left window: flip them only against it.
    m_titleRow->setDirection(direction == layoutDirection() ? QBoxLayout::LeftToRight
                                                            : QBoxLayout::RightToLeft);
    // Absolute: a label aligns by its own text's direction, and a date reads left to right.
    const Qt::Alignment edge =
        Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    m_date->setLayoutDirection(direction);
    m_date->setAlignment(edge | Qt::AlignVCenter);
    // This also picks the link's arrow, as ReadMoreLink::text() asks for the widget's own
    // direction.
    m_link->setLayoutDirection(direction);
    layout()->setAlignment(m_link, edge);
}

QString PostRowView::cachedDateText(const QDateTime& date, bool withTime)
{
    if (withTime) {
        return dateText(date, true); // only cards sharing a day: few, and each its own time
    }
    // The key is the local day, the same conversion dateText() makes, so posts from 08:00 and
    // 22:00 of one local day share an entry. Keying by the UTC day could hand a post its
    // neighbour's date.
    const qint64 day = date.toLocalTime().date().toJulianDay();
    auto found = m_dateTexts.constFind(day);
    if (found == m_dateTexts.constEnd()) {
        found = m_dateTexts.insert(day, dateText(date));
    }
    return *found;
}

// Adds up the same rows setPost() would show, but reads only the given post, which need not be the
// one on the card. The fonts come from this card, so applyStyle() must have run.
int PostRowView::estimatedHeightForWidth(const model::Post& post, int width) const
{
    // The dot's place is subtracted for read posts as well, because the hidden dot keeps its size.
    // A card 300 wide leaves 300 - 20 - 8 - 8 = 264; the lower bound of 1 keeps the division below
    // valid for very narrow cards.
    const int textWidth = std::max(1, width - 2 * cardPadding - unreadDotSize - unreadDotGap);
    // Rounds up to whole lines: an advance of 1000 in a width of 264 gives (1000 + 263) / 264 = 4.
    // The product is made in 64 bits so that a very long text cannot overflow it, and an empty
    // text still counts as one line.
    const auto linesOf = [textWidth](const QFontMetrics& metrics, qsizetype characters) {
        const qint64 advance = qint64(characters) * metrics.averageCharWidth();
        return static_cast<int>(std::max<qint64>(1, (advance + textWidth - 1) / textWidth));
    };
    // Semibold letters are wider, so the read state can change the number of title lines.
    const QFontMetrics& title = post.isRead ? *m_readTitleMetrics : *m_unreadTitleMetrics;
    int height =
        2 * cardPadding + linesOf(title, std::min<qsizetype>(post.title.size(), titleLayoutLimit)) *
                              title.lineSpacing();
    if (post.publicationDate) {
        height += cardSpacing + QFontMetrics(m_date->font()).height();
    }
    if (post.postDescription) {
        const QFontMetrics body(m_description->font());
        const int lines =
            post.postDescription->isEmpty()
                ? 0
                : std::min(descriptionLineLimit, linesOf(body, post.postDescription->size()));
        height += cardSpacing + lines * body.lineSpacing();
    }
    if (readMoreURL(post.link)) {
        height += cardSpacing + m_link->sizeHint().height();
    }
    return height;
}

// Only the listed schemes pass, and everything else falls through to no link. A web address
// without a host and a bare "mailto:" are refused too, although their schemes match.
std::optional<QUrl> PostRowView::readMoreURL(const QString& link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (link.trimmed().isEmpty() || !url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty()) {
        return url;
    }
    if (scheme == QLatin1String("mailto") && !url.path().isEmpty()) {
        return url;
    }
    return std::nullopt;
}

QString PostRowView::dateText(const QDateTime& date, bool withTime)
{
    const QLocale locale;
    // The change to local time comes before the date is taken: a post of 23:30 UTC falls on the
    // next day in a zone one hour ahead.
    const QDateTime local = date.toLocalTime();
    const QString day = locale.toString(local.date(), QLocale::LongFormat);
    if (!withTime) {
        return day;
    }
    return tr("%1, %2").arg(day, locale.toString(local.time(), QLocale::ShortFormat));
}

// Joins the parts that exist with full stops, as in "Unread. Starred. News. 3 May", so a missing
// feed or date leaves no gap.
QString
PostRowView::accessibleSummary(const model::Post& post, const QString& feedTitle, bool withTime)
{
    // What a screen reader says after the title: short, whatever the post's length.
    constexpr qsizetype spokenCharacters = 300;
    QStringList parts;
    parts << (post.isRead ? tr("Read") : tr("Unread"));
    if (post.isStarred) {
        parts << tr("Starred");
    }
    if (!feedTitle.isEmpty()) {
        parts << boundedTitle(feedTitle);
    }
    if (post.publicationDate) {
        parts << dateText(*post.publicationDate, withTime);
    }
    if (post.postDescription && !post.postDescription->isEmpty()) {
        // The text is cut before simplified() runs, so the work stays small even for a very long
        // description.
        QString text = post.postDescription->left(spokenCharacters + 1).simplified();
        if (text.size() > spokenCharacters) {
            text = text.left(spokenCharacters).trimmed() + QChar(0x2026);
        }
        parts << text;
    }
    return parts.join(QStringLiteral(". "));
}

QRect PostRowView::linkGeometry() const
{
    return m_link->isHidden() ? QRect() : m_link->geometry();
}

// Also false when the desktop reports that it could not open the address. What reaches it has
// passed readMoreURL().
bool PostRowView::openLink() const
{
    if (!m_url) {
        return false;
    }
    return QDesktopServices::openUrl(*m_url);
}

void PostRowView::setLinkUnderlined(bool underlined)
{
    m_link->setUnderlined(underlined);
}

int PostRowView::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

// The width comes from the layout's own hint, and the height is then worked out for that width, so
// the two belong together.
QSize PostRowView::sizeHint() const
{
    const int width = QWidget::sizeHint().width();
    return {width, heightForWidth(width)};
}

void PostRowView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(card, roleColour(ColourRole::ControlBackground, palette()));
}

void PostRowView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyStyle() sets fonts and palettes on the children only, so it does not bring this event
    // back to the card.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationFontChange) {
        applyStyle();
    }
    if (event->type() == QEvent::LocaleChange) {
        m_dateTexts.clear();
    }
    if (event->type() == QEvent::LayoutDirectionChange) {
        applyDirection();
    }
}

void PostRowView::setUnread(bool unread)
{
    // Kept so that applyStyle() can apply the same state again with new fonts.
    m_isUnread = unread;
    m_unreadDot->setVisible(unread);
    // Unread titles are semibold; once read, plain.
    const QFont font = roleFont(FontRole::Title3, unread ? QFont::DemiBold : QFont::Normal);
    // One card shows many posts in turn; skipping an equal font spares the title the work of a
    // font change.
    if (m_title->font() != font) {
        m_title->setFont(font);
    }
    // The cast holds because the constructor always puts an UnreadDot here; the header knows it
    // only as a QWidget, since the class is local to this source file.
    static_cast<UnreadDot*>(m_unreadDot)->setLineHeight(QFontMetrics(font).lineSpacing());
}

void PostRowView::applyStyle()
{
    // Metrics describe the font they were made from, so both are rebuilt whenever the style
    // changes.
    m_readTitleMetrics.emplace(roleFont(FontRole::Title3, QFont::Normal));
    m_unreadTitleMetrics.emplace(roleFont(FontRole::Title3, QFont::DemiBold));
    setUnread(m_isUnread);
    m_date->setFont(roleFont(FontRole::Caption));
    m_description->setFont(roleFont(FontRole::Body));
    m_link->setFont(roleFont(FontRole::Subheadline));
    setTextColour(m_date, roleColour(ColourRole::Secondary, palette()));
    m_star->setFont(roleFont(FontRole::Title3));
    setTextColour(m_star, roleColour(ColourRole::Accent, palette()));
    setTextColour(m_link, roleColour(ColourRole::Accent, palette()));
}

// ReadMoreLink

ReadMoreLink::ReadMoreLink(QWidget* parent)
    : QWidget(parent)
{
    // StrongFocus accepts focus from a click as well as from Tab.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(tr("Read More"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ReadMoreLink::~ReadMoreLink() = default;

QString ReadMoreLink::text() const
{
    // In a right-to-left card the arrow points the way the card reads.
    return isRightToLeft() ? tr("Read More ←") : tr("Read More →");
}

// Leaves focusRingWidth free on either side of the text, which paintEvent() uses by starting the
// text that far in.
QSize ReadMoreLink::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * focusRingWidth, metrics.height()};
}

void ReadMoreLink::setUnderlined(bool underlined)
{
    m_underlined = underlined;
    update();
}

void ReadMoreLink::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::WindowText);
    const bool focused = hasFocus();
    QFont shown = font();
    shown.setUnderline(m_hovered || focused || m_underlined);
    painter.setFont(shown);
    painter.setPen(m_pressed ? accent.darker(130) : accent);
    const QFontMetrics metrics(shown);
    painter.drawText(QPoint(focusRingWidth, metrics.ascent()), text());
    if (focused) {
        QColor ring = accent;
        ring.setAlphaF(0.55F);
        painter.setPen(QPen(ring, focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the ring's
        // outer edge inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void ReadMoreLink::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT activated();
        event->accept();
        return;
    default:
        // Keys not handled here go to the base class, which ignores them so that the parent can
        // have them.
        QWidget::keyPressEvent(event);
    }
}

void ReadMoreLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

// Acts only on a left press that began here. Qt keeps sending the mouse to the pressed widget, so
// a release outside still arrives: it clears the pressed look but does not activate the link.
void ReadMoreLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        return;
    }
    m_pressed = false;
    update();
    if (rect().contains(event->position().toPoint())) {
        Q_EMIT activated();
    }
}

void ReadMoreLink::enterEvent(QEnterEvent* /*event*/)
{
    m_hovered = true;
    update();
}

void ReadMoreLink::leaveEvent(QEvent* /*event*/)
{
    m_hovered = false;
    update();
}

} // namespace tramlo::ui
