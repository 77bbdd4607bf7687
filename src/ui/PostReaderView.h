#pragma once

// The reading pane: one post's title (a link), feed, author, date and time, its whole content
// cleaned to an allow-list, and its enclosures. Shown by Qt's rich-text engine, which runs no
// script and fetches nothing: every image it shows is one the app handed it.

#include "model/Feed.h"
#include "model/Post.h"
#include "model/PostContent.h"
#include "parsing/PostHTML.h"

#include <QFuture>
#include <QPixmap>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace tramlo::ui {

// The text itself: a read-only document whose resources are only the images set on it.
class PostTextView : public QTextBrowser
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostTextView)

public:
    explicit PostTextView(QWidget* parent = nullptr);
    ~PostTextView() override;

    // The link's menu: "Open Link", "Copy Link"; elsewhere the text's own (copy, select all).
    QMenu* menuAt(const QPoint& viewportPosition);

    QVariant loadResource(int type, const QUrl& name) override;

Q_SIGNALS:
    // Space at the end of the post: the reader wants the next one.
    void nextPostRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class PostReaderView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostReaderView)

public:
    // Cleans a long post's HTML away from the GUI thread; the answer is taken on it. Only values
    // cross: the text document is built on the GUI thread alone.
    using Cleaning = std::function<QFuture<parsing::CleanPost>(QString html, QUrl base)>;

    // Content up to this many characters is cleaned in place: it takes a few milliseconds.
    static constexpr qsizetype maxCleanedInPlace = 64 * 1024;

    explicit PostReaderView(QWidget* parent = nullptr);
    ~PostReaderView() override;

    // Shows the post; its content when the store has one, else its description as text. A long
    // content shows when it is cleaned, unless another post was shown meanwhile.
    void showPost(const model::PostPtr& post,
                  const model::FeedPtr& feed,
                  const std::optional<model::PostContent>& content);
    void clear();

    // Where long contents are cleaned: one at a time on a thread of its own, unless a test holds
    // the answers.
    void setCleaning(Cleaning cleaning);

    model::PostPtr post() const { return m_post; }

    PostTextView* textView() const { return m_text; }

    QToolButton* backButton() const { return m_back; }

    // Shown while the pane takes the cards' place.
    void setBackVisible(bool visible);

    // The images of the post shown, as the cleaner named them.
    const std::vector<parsing::PostImage>& images() const { return m_images; }

    // Whether image `index` is shown (not its placeholder).
    bool hasImage(int index) const
    {
        return index >= 0 && std::size_t(index) < m_shown.size() &&
               !m_shown[std::size_t(index)].isNull();
    }

    // How wide an image is shown at most, in device pixels.
    int imagePixelWidth() const { return int(imageWidth() * devicePixelRatioF()); }

    // Image `index` of the post shown, decoded; shown in place of its placeholder, together
    // with the others that arrive in the same moment.
    void setImage(int index, const QImage& image);

    // Text size, in steps from the default; kept in the settings (reading/textSize).
    int textSizeStep() const { return m_textSizeStep; }

    void setTextSizeStep(int step);

    // Scrolls one page, or at the end asks for the next post.
    void pageDown();

    // Whether the whole post is in the pane (a long one is cleaned first, then arrives over
    // several turns).
    bool isComplete() const { return !m_cleaning && m_nextPiece >= m_pieces.size(); }

    // The address the pointer is over (empty when none), as shown at the pane's foot.
    QString hoveredLink() const;

Q_SIGNALS:
    void backRequested();
    void nextPostRequested();
    // The post's content is cleaned and its first part shown: images() names its pictures.
    void contentShown();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeClean(parsing::CleanPost clean);
    void render();
    void applyTextSize();
    QImage placeholderImage(const QString& alt) const;
    int imageWidth() const;

    QToolButton* m_back = nullptr;
    PostTextView* m_text = nullptr;
    QLabel* m_linkLabel = nullptr;
    model::PostPtr m_post;
    model::FeedPtr m_feed;
    std::optional<model::PostContent> m_content;
    void addNextPieces();
    void showArrivedImages();
    QString enclosuresHTML() const;

    Cleaning m_cleaningElsewhere;
    bool m_cleaning = false;       // the content shown is being cleaned still
    quint64 m_showing = 0;         // counts the posts shown: a late cleaning knows it is stale
    QString m_cleanHTML;           // the content as cleaned once per showing
    std::vector<QString> m_pieces; // a long post's content, shown a few pieces per turn
    std::size_t m_nextPiece = 0;
    QTimer m_pieceTimer;
    std::vector<parsing::PostImage> m_images;
    // Shown images by index (null while a placeholder stands), as pixmaps: the text engine
    // would convert an image at every layout and paint.
    std::vector<QPixmap> m_shown;
    std::vector<std::pair<int, QImage>> m_arrived; // decoded, shown at the next batch
    QTimer m_batchTimer;
    int m_textSizeStep = 0;
};

// Opens an address with the desktop's handler when it is http, https or mailto; false otherwise.
bool openInBrowser(const QUrl& url);

} // namespace tramlo::ui
