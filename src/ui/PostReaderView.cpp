#include "PostReaderView.h"

#include "ui/Toolkit.h"
#include "ui/WindowLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPromise>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int contentMargin = 24;
constexpr int minimumTextSizeStep = -4;
constexpr int maximumTextSizeStep = 10;
constexpr qreal textSizeStepFactor = 0.1; // of the default size per step
constexpr int placeholderHeight = 48;
constexpr int maximumImageWidth = 2048; // device-independent; the pane is never wider
// Pieces of a long post are added for this long per turn of the event loop, then the window
// answers what waited.
constexpr qint64 pieceBudgetMs = 12;
// Images that arrive within a frame are shown together: one layout and one paint for them all.
constexpr int imageBatchMs = 16;
constexpr qint64 imageBudgetMs = 8;

const QString textSizeKey = QStringLiteral("reading/textSize");
// Qt's layout repaints the whole pane for markup inserted right after a table, a frame's work
// for each piece of a long table: a piece that follows a table starts with an invisible
// character a pixel high, and only what it adds is painted.
const QString tableJoint = QStringLiteral("<span style=\"font-size: 1px\">\u200B</span>");

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// "12.3 MB", as the desktop's file manager says it.
QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString enclosureName(const model::PostEnclosure& enclosure)
{
    const QString name = QUrl(enclosure.url).fileName();
    return name.isEmpty() ? enclosure.url : name;
}

// Cleans with libxml2 and the allow-list only: no text document, no font, nothing of the GUI's.
// One cleaning at a time, each on a thread of its own that ends with it: on the thread pool, each
// of its threads kept a megabyte post's worth of freed memory in a malloc arena of its own
// (resident memory grew by 70 MB over 100 posts read), and a new thread takes over the arena of
// one that ended. While one runs, only the newest request waits; those it replaces get no answer.
class CleaningLine
{
public:
    QFuture<parsing::CleanPost> clean(QString html, QUrl base)
    {
        auto promise = std::make_shared<QPromise<parsing::CleanPost>>();
        promise->start();
        if (m_state->waiting) {
            m_state->waiting->promise->finish();
        }
        m_state->waiting = Request{std::move(html), std::move(base), promise};
        startNext(m_state);
        return promise->future();
    }

private:
    struct Request
    {
        QString html;
        QUrl base;
        std::shared_ptr<QPromise<parsing::CleanPost>> promise;
    };

    struct State // the GUI thread's alone
    {
        bool running = false;
        std::optional<Request> waiting;
    };

    static void startNext(const std::shared_ptr<State>& state)
    {
        if (state->running || !state->waiting) {
            return;
        }
        QThread* thread = QThread::create([request = std::move(*state->waiting)] {
            request.promise->addResult(parsing::cleanPostHTML(request.html, request.base));
            request.promise->finish();
        });
        state->waiting.reset();
        state->running = true;
        // Heard on the GUI thread, where the thread object lives.
        QObject::connect(thread, &QThread::finished, thread, [thread, state] {
            thread->deleteLater();
            state->running = false;
            startNext(state);
        });
        thread->start();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Whether a piece of a long post ends with a table (wrappers closed after it).
bool endsWithTable(QStringView piece)
{
    while (piece.endsWith(u"</div>")) {
        piece.chop(6);
    }
    return piece.endsWith(u"</table>");
}

bool isBrowserAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

} // namespace

bool openInBrowser(const QUrl& url)
{
    return isBrowserAddress(url) && QDesktopServices::openUrl(url);
}

// PostTextView

PostTextView::PostTextView(QWidget* parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("postText"));
    // Links are handed to the browser by the pane, never followed in place.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    // A megabyte without a break point must still wrap.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(contentMargin);
    document()->setUndoRedoEnabled(false);
}

PostTextView::~PostTextView() = default;

QVariant PostTextView::loadResource(int type, const QUrl& name)
{
    // Only what the pane added (QTextDocument finds those before asking): never a file, never
    // the network.
    Q_UNUSED(type);
    Q_UNUSED(name);
    return {};
}

QMenu* PostTextView::menuAt(const QPoint& viewportPosition)
{
    const QUrl link(anchorAt(viewportPosition));
    if (!isBrowserAddress(link)) {
        return createStandardContextMenu(viewportPosition);
    }
    auto* menu = new QMenu(this);
    connect(menu->addAction(tr("Open Link")), &QAction::triggered, menu, [link] {
        openInBrowser(link);
    });
    connect(menu->addAction(tr("Copy Link")), &QAction::triggered, menu, [link] {
        QGuiApplication::clipboard()->setText(link.toString());
    });
    return menu;
}

void PostTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuAt(viewport()->mapFromGlobal(event->globalPos()));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void PostTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        QScrollBar* bar = verticalScrollBar();
        if (bar->value() >= bar->maximum()) {
            Q_EMIT nextPostRequested();
        } else {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

// PostReaderView

PostReaderView::PostReaderView(QWidget* parent)
    : QWidget(parent)
    , m_back(new QToolButton(this))
    , m_text(new PostTextView(this))
    , m_linkLabel(new QLabel(this))
    , m_cleaningElsewhere([line = std::make_shared<CleaningLine>()](QString html, QUrl base) {
        return line->clean(std::move(html), std::move(base));
    })
{
    setObjectName(QStringLiteral("postReader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_back->setObjectName(QStringLiteral("readerBack"));
    m_back->setText(tr("Back"));
    m_back->setToolTip(tr("Back to the posts (Escape, Alt+Left)"));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back->setArrowType(Qt::LeftArrow);
    m_back->setAutoRaise(true);
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, &PostReaderView::backRequested);
    column->addWidget(m_back, 0, Qt::AlignLeft);
    column->addWidget(m_text, 1);
    m_linkLabel->setObjectName(QStringLiteral("readerLink"));
    m_linkLabel->setTextFormat(Qt::PlainText);
    m_linkLabel->setContentsMargins(contentMargin / 3, 2, contentMargin / 3, 2);
    m_linkLabel->hide();
    column->addWidget(m_linkLabel);
    setFocusProxy(m_text);
    m_text->installEventFilter(this);
    m_pieceTimer.setSingleShot(true);
    m_pieceTimer.setInterval(0);
    connect(&m_pieceTimer, &QTimer::timeout, this, &PostReaderView::addNextPieces);
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(imageBatchMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &PostReaderView::showArrivedImages);

    connect(
        m_text, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openInBrowser(url); });
    connect(
        m_text, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& url) {
            const bool shown = isBrowserAddress(url);
            m_linkLabel->setText(shown ? url.toDisplayString() : QString());
            m_linkLabel->setVisible(shown);
        });
    connect(m_text, &PostTextView::nextPostRequested, this, &PostReaderView::nextPostRequested);
    m_textSizeStep = std::clamp(
        QSettings(windowLayoutPath(), QSettings::IniFormat).value(textSizeKey, 0).toInt(),
        minimumTextSizeStep,
        maximumTextSizeStep);
    applyTextSize();
    clear();
}

PostReaderView::~PostReaderView() = default;

void PostReaderView::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
}

bool PostReaderView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress && m_back->isVisible()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) ||
            (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)) {
            Q_EMIT backRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString PostReaderView::hoveredLink() const
{
    return m_linkLabel->isVisible() ? m_linkLabel->text() : QString();
}

void PostReaderView::setCleaning(Cleaning cleaning)
{
    m_cleaningElsewhere = std::move(cleaning);
}

void PostReaderView::clear()
{
    ++m_showing;
    m_cleaning = false;
    m_post.reset();
    m_feed.reset();
    m_content.reset();
    m_cleanHTML.clear();
    m_pieces.clear();
    m_nextPiece = 0;
    m_pieceTimer.stop();
    m_images.clear();
    m_shown.clear();
    m_arrived.clear();
    m_batchTimer.stop();
    m_text->setAccessibleName(tr("Post"));
    m_text->document()->clear();
    m_text->setHtml(QStringLiteral("<p style=\"color: %1\">%2</p>")
                        .arg(roleColour(ColourRole::Secondary, palette()).name(),
                             escaped(tr("Select a post to read it here."))));
}

void PostReaderView::showPost(const model::PostPtr& post,
                              const model::FeedPtr& feed,
                              const std::optional<model::PostContent>& content)
{
    if (!post) {
        clear();
        return;
    }
    ++m_showing;
    m_post = post;
    m_feed = feed;
    m_content = content;
    m_cleaning = false;
    m_cleanHTML.clear();
    m_pieces.clear();
    m_nextPiece = 0;
    m_pieceTimer.stop(); // the rest of a long post shown before is not wanted now
    m_images.clear();
    m_shown.clear();
    m_arrived.clear();
    m_batchTimer.stop();
    const QString html = m_content ? m_content->contentHTML : QString();
    if (html.size() > maxCleanedInPlace) {
        // The title and byline at once; the content once cleaned, if this post is still the one
        // shown then (a newer selection wins over an older, slower cleaning).
        m_cleaning = true;
        render();
        m_text->verticalScrollBar()->setValue(0);
        // The watcher is the pane's: a pane closed meanwhile hears nothing.
        auto* cleaned = new QFutureWatcher<parsing::CleanPost>(this);
        connect(cleaned, &QFutureWatcherBase::finished, this, [this, cleaned, showing = m_showing] {
            cleaned->deleteLater();
            if (showing == m_showing && cleaned->future().resultCount() > 0) {
                takeClean(cleaned->future().result());
            }
        });
        cleaned->setFuture(m_cleaningElsewhere(html, QUrl(m_content->contentBase)));
        return;
    }
    if (!html.isEmpty()) {
        takeClean(parsing::cleanPostHTML(html, QUrl(m_content->contentBase)));
        return;
    }
    render();
    m_text->verticalScrollBar()->setValue(0);
    Q_EMIT contentShown();
}

void PostReaderView::takeClean(parsing::CleanPost clean)
{
    m_cleaning = false;
    m_cleanHTML = std::move(clean.html);
    m_pieces = std::move(clean.pieces);
    m_images = std::move(clean.images);
    m_shown.assign(m_images.size(), QPixmap());
    render();
    m_text->verticalScrollBar()->setValue(0);
    Q_EMIT contentShown();
}

int PostReaderView::imageWidth() const
{
    return std::clamp(
        m_text->viewport()->width() - 2 * contentMargin, placeholderHeight, maximumImageWidth);
}

QImage PostReaderView::placeholderImage(const QString& alt) const
{
    const qreal ratio = devicePixelRatioF();
    const QString text = alt.isEmpty() ? tr("Image") : alt;
    const QFontMetrics metrics(font());
    const int width = std::min(imageWidth(), metrics.horizontalAdvance(text) + 2 * contentMargin);
    QImage image(QSize(width, placeholderHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(roleColour(ColourRole::ControlBackground, palette()));
    QPainter painter(&image);
    painter.setPen(roleColour(ColourRole::Secondary, palette()));
    painter.setFont(font());
    painter.drawText(QRect(0, 0, width, placeholderHeight),
                     Qt::AlignCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, width - contentMargin));
    return image;
}

void PostReaderView::setImage(int index, const QImage& image)
{
    if (index < 0 || std::size_t(index) >= m_images.size() || image.isNull()) {
        return;
    }
    // As wide as the pane at most, in device pixels: sharp on a high-density screen.
    const qreal ratio = devicePixelRatioF();
    QImage shown = image;
    const int widest = int(imageWidth() * ratio);
    if (shown.width() > widest) {
        shown = shown.scaledToWidth(widest, Qt::SmoothTransformation);
    }
    shown.setDevicePixelRatio(ratio);
    m_arrived.emplace_back(index, std::move(shown));
    if (!m_batchTimer.isActive()) {
        m_batchTimer.start();
    }
}

void PostReaderView::showArrivedImages()
{
    QElapsedTimer budget;
    budget.start();
    QTextDocument* document = m_text->document();
    QSet<QString> names;
    std::size_t taken = 0;
    for (; taken < m_arrived.size() && budget.elapsed() < imageBudgetMs; ++taken) {
        auto& [index, image] = m_arrived[taken];
        const QPixmap pixmap = QPixmap::fromImage(std::move(image));
        m_shown[std::size_t(index)] = pixmap;
        const QUrl name = parsing::postImageName(index);
        document->addResource(QTextDocument::ImageResource, name, pixmap);
        names.insert(name.toString());
    }
    m_arrived.erase(m_arrived.begin(), m_arrived.begin() + std::ptrdiff_t(taken));
    // Only where the images stand is laid out again.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && names.contains(format.toImageFormat().name())) {
                document->markContentsDirty(fragment.position(), fragment.length());
            }
        }
    }
    if (!m_arrived.empty()) {
        m_batchTimer.start();
    }
}

void PostReaderView::render()
{
    const model::Post& post = *m_post;
    const QColor text = roleColour(ColourRole::Primary, palette());
    const QColor secondary = roleColour(ColourRole::Secondary, palette());
    const QColor link =
        readableOn(roleColour(ColourRole::Accent, palette()), palette().color(QPalette::Base));
    QString html;
    // The title as a heading, a size below a poster's.
    html += QStringLiteral("<h2>");
    const QUrl postURL(post.link);
    if (isBrowserAddress(postURL)) {
        html += QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(escaped(postURL.toString(QUrl::FullyEncoded)),
                         escaped(boundedTitle(post.title)));
    } else {
        html += escaped(boundedTitle(post.title));
    }
    html += QStringLiteral("</h2>");
    QStringList byline;
    if (m_feed && !m_feed->title.isEmpty()) {
        byline << escaped(m_feed->title);
    }
    if (m_content && !m_content->author.isEmpty()) {
        byline << escaped(m_content->author);
    }
    if (post.publicationDate) {
        byline << escaped(
            QLocale().toString(post.publicationDate->toLocalTime(), QLocale::LongFormat));
    }
    if (!byline.isEmpty()) {
        html += QStringLiteral("<p style=\"color: %1\">%2</p>")
                    .arg(secondary.name(), byline.join(QStringLiteral(" · ")));
    }
    html += QStringLiteral("<hr>");
    if (m_cleaning) {
        // The content follows once cleaned.
    } else if (!m_pieces.empty()) {
        html += m_pieces.front(); // the rest follows turn by turn
    } else if (!m_cleanHTML.isEmpty()) {
        html += m_cleanHTML;
    } else if (post.postDescription) {
        html += QStringLiteral("<p>%1</p>").arg(escaped(*post.postDescription));
    }
    if (!m_cleaning && m_pieces.empty()) {
        html += enclosuresHTML();
    }

    QTextDocument* document = m_text->document();
    const int scroll = m_text->verticalScrollBar()->value();
    document->clear();
    document->setDefaultStyleSheet(
        QStringLiteral("body { color: %1; } a { color: %2; } pre, code { font-family: monospace; }")
            .arg(text.name(), link.name()));
    // The images first: the layout asks for them by name and must find every one.
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        const QPixmap image = m_shown[i].isNull()
                                  ? QPixmap::fromImage(placeholderImage(m_images[i].alt))
                                  : m_shown[i];
        document->addResource(QTextDocument::ImageResource, parsing::postImageName(int(i)), image);
    }
    m_text->setHtml(html);
    m_text->verticalScrollBar()->setValue(scroll);
    m_text->setAccessibleName(post.title);
    m_nextPiece = m_pieces.empty() ? 0 : 1;
    if (m_nextPiece < m_pieces.size()) {
        m_pieceTimer.start();
    }
}

void PostReaderView::addNextPieces()
{
    QElapsedTimer budget;
    budget.start();
    QTextCursor end(m_text->document());
    while (m_nextPiece < m_pieces.size() && budget.elapsed() < pieceBudgetMs) {
        end.movePosition(QTextCursor::End);
        if (m_nextPiece > 0 && endsWithTable(m_pieces[m_nextPiece - 1])) {
            end.insertHtml(tableJoint + m_pieces[m_nextPiece++]);
        } else {
            end.insertHtml(m_pieces[m_nextPiece++]);
        }
    }
    if (m_nextPiece >= m_pieces.size()) {
        end.movePosition(QTextCursor::End);
        end.insertHtml(enclosuresHTML());
    } else {
        m_pieceTimer.start();
    }
}

QString PostReaderView::enclosuresHTML() const
{
    if (!m_content || m_content->enclosures.empty()) {
        return {};
    }
    const QColor secondary = roleColour(ColourRole::Secondary, palette());
    QString html = QStringLiteral("<hr><table cellpadding=\"4\">");
    for (const model::PostEnclosure& enclosure : m_content->enclosures) {
        QStringList details;
        if (!enclosure.type.isEmpty()) {
            details << escaped(enclosure.type);
        }
        if (enclosure.length) {
            details << escaped(sizeText(*enclosure.length));
        }
        html += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td><td style=\"color: "
                               "%3\">%4</td></tr>")
                    .arg(escaped(QUrl(enclosure.url).toString(QUrl::FullyEncoded)),
                         escaped(enclosureName(enclosure)),
                         secondary.name(),
                         details.join(QStringLiteral(" · ")));
    }
    return html + QStringLiteral("</table>");
}

void PostReaderView::setTextSizeStep(int step)
{
    step = std::clamp(step, minimumTextSizeStep, maximumTextSizeStep);
    if (step == m_textSizeStep) {
        return;
    }
    m_textSizeStep = step;
    QSettings(windowLayoutPath(), QSettings::IniFormat).setValue(textSizeKey, step);
    applyTextSize();
}

void PostReaderView::applyTextSize()
{
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * (1.0 + textSizeStepFactor * m_textSizeStep));
    m_text->document()->setDefaultFont(font);
}

void PostReaderView::pageDown()
{
    QScrollBar* bar = m_text->verticalScrollBar();
    if (bar->value() >= bar->maximum()) {
        Q_EMIT nextPostRequested();
    } else {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    }
}

void PostReaderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_post) {
        render();
    }
}

} // namespace tramlo::ui
