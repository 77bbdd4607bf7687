#include "AddFeedSheet.h"

#include "SheetLayout.h"
#include "Toolkit.h"

#include "sync/FeedAddress.h"
#include "sync/RSSManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int sheetWidth = 500;
constexpr int sheetPadding = 32;
constexpr int sheetSpacing = 24;
constexpr int fieldWidth = 400;
constexpr int fieldHeight = 30;
constexpr int errorSpacing = 6; // the message sits close under the field it speaks of
constexpr int buttonSpacing = 16;
constexpr int buttonMinimumWidth = 84;
constexpr int busyIndicatorSize = 18;

} // namespace

// A small spinning arc: shows that the sheet waits for its subscription.
class BusyIndicator : public QWidget
{
public:
    explicit BusyIndicator(QWidget* parent)
        : QWidget(parent)
        , m_timer(new QTimer(this))
    {
        setFixedSize(busyIndicatorSize, busyIndicatorSize);
        setAccessibleName(AddFeedSheet::tr("Subscribing…"));
        m_timer->setInterval(16 * 3);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true); // the buttons do not jump when it appears
        setSizePolicy(policy);
        hide();
    }

protected:
    void showEvent(QShowEvent*) override { m_timer->start(); }

    void hideEvent(QHideEvent*) override { m_timer->stop(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        QColor track = roleColour(ColourRole::Secondary, palette());
        track.setAlphaF(0.25f);
        painter.setPen(QPen(track, 2.0));
        painter.drawEllipse(ring);
        painter.setPen(
            QPen(roleColour(ColourRole::Accent, palette()), 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, -m_angle * 16, 100 * 16);
    }

private:
    QTimer* m_timer;
    int m_angle = 0;
};

AddFeedSheet::AddFeedSheet(sync::RSSManager& rssManager, QWidget* parent)
    : QDialog(parent)
    , m_rssManager(rssManager)
{
    QVBoxLayout* root = setUpSheet(
        *this,
        tr("Add New Feed"),
        SheetMetrics{.width = sheetWidth, .padding = sheetPadding, .spacing = sheetSpacing});

    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(errorSpacing);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(tr("Enter feed URL"));
    m_field->setAccessibleName(tr("Feed URL"));
    m_field->setFixedWidth(fieldWidth);
    m_field->setMinimumHeight(fieldHeight);
    m_field->setClearButtonEnabled(false);
    // Above the manager's limit, so a longer paste is refused with a message, never cut silently.
    m_field->setMaxLength(2 * sync::maxFeedAddressLength);
    fieldColumn->addWidget(m_field, 0, Qt::AlignHCenter);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorMessage"));
    m_error->setFont(roleFont(FontRole::Caption));
    m_error->setFixedWidth(fieldWidth);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText); // the manager's message may quote the typed text
    m_error->hide();
    fieldColumn->addWidget(m_error, 0, Qt::AlignHCenter);
    root->addLayout(fieldColumn);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(buttonSpacing);
    m_busyIndicator = new BusyIndicator(this);
    m_busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_cancel->setMinimumWidth(buttonMinimumWidth);
    m_save = new QPushButton(tr("Save"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    m_save->setMinimumWidth(buttonMinimumWidth);
    buttons->addWidget(m_busyIndicator);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    // As wide as the indicator and its gap (a layout puts no spacing beside a spacer), so the two
    // buttons stay centred under the field.
    buttons->addSpacing(busyIndicatorSize + buttonSpacing);
    root->addLayout(buttons);
    root->setAlignment(buttons, Qt::AlignHCenter);

    // Escape rejects the dialog as well: both close at once and end a running subscription.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &AddFeedSheet::save);
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        showError({});
        updateSaveEnabled();
    });
    updateSaveEnabled();
    applyStyle();
    fitHeight();
    m_field->setFocus();
}

AddFeedSheet::~AddFeedSheet() = default;

void AddFeedSheet::setAddress(const QString& address)
{
    m_field->setText(address);
}

void AddFeedSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applyingStyle) {
        applyStyle();
    }
}

// A rounded field, a plain "Cancel" and the prominent "Save" filled with the accent colour;
// colours come from the palette, so the sheet follows light and dark alike.
void AddFeedSheet::applyStyle()
{
    m_applyingStyle = true;
    const QPalette& p = palette();
    const QColor accent = p.color(QPalette::Highlight);
    QColor accentPressed = accent.darker(115);
    QColor accentDisabled = accent;
    accentDisabled.setAlphaF(0.4f);
    const QColor onAccent = p.color(QPalette::HighlightedText);
    const QColor separator = roleColour(ColourRole::Separator, p);
    const auto css = [](const QColor& colour) {
        return colour.name(QColor::HexArgb);
    };
    setStyleSheet(
        QStringLiteral(
            "QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 4px 8px;"
            "  background: %2; color: %3; selection-background-color: %4; }"
            "QLineEdit:focus { border: 2px solid %4; padding: 3px 7px; }"
            "QPushButton { border: 1px solid %1; border-radius: 6px; padding: 5px 18px;"
            "  background: %5; color: %6; }"
            "QPushButton:pressed { background: %1; }"
            "QPushButton#saveButton { border: 1px solid %7; background: %4; color: %8; }"
            "QPushButton#saveButton:pressed { background: %7; }"
            "QPushButton#saveButton:disabled { border: 1px solid transparent; background: %9;"
            "  color: %8; }")
            .arg(css(separator),
                 css(p.color(QPalette::Base)),
                 css(p.color(QPalette::Text)),
                 css(accent),
                 css(p.color(QPalette::Button)),
                 css(p.color(QPalette::ButtonText)),
                 css(accentPressed),
                 css(onAccent),
                 css(accentDisabled)));
    m_applyingStyle = false;
    showError(m_error->text()); // the error colour follows the palette too
}

void AddFeedSheet::reject()
{
    if (m_busy) {
        m_rssManager.cancelSubscription(); // its download is aborted; nothing is stored
    }
    QDialog::reject();
}

QString AddFeedSheet::feedURL() const
{
    return m_field->text();
}

QString AddFeedSheet::errorMessage() const
{
    return m_error->text();
}

void AddFeedSheet::save()
{
    if (!m_save->isEnabled()) {
        return;
    }
    subscribe(m_field->text()); // runs on by itself; closing the sheet does not cancel it
}

QCoro::Task<> AddFeedSheet::subscribe(QString url)
{
    const QPointer<AddFeedSheet> self(this);
    setBusy(true);
    showError({});
    const sync::AddFeedResult result = co_await m_rssManager.addFeed(url);
    // The sheet may have been closed (and deleted) while we waited: a late result touches nothing.
    if (!self || !self->isVisible()) {
        co_return;
    }
    self->setBusy(false);
    if (result.succeeded()) {
        Q_EMIT self->feedAdded(result.feed);
        self->accept();
        co_return;
    }
    if (result.alreadySubscribed && result.feed) {
        // The feed held for that address is selected: it answers the question, the sheet goes.
        Q_EMIT self->alreadySubscribed(result.feed);
        if (self) {
            self->accept();
        }
        co_return;
    }
    self->showError(result.errorMessage.isEmpty() ? tr("The feed could not be added.")
                                                  : result.errorMessage);
    self->m_field->setFocus();
}

void AddFeedSheet::setBusy(bool busy)
{
    m_busy = busy;
    m_busyIndicator->setVisible(busy);
    updateSaveEnabled();
}

void AddFeedSheet::showError(const QString& message)
{
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, roleColour(ColourRole::Error, this->palette()));
    m_error->setPalette(palette);
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    fitHeight();
}

// The width is fixed; the height follows the content, which grows by the message under the field.
void AddFeedSheet::fitHeight()
{
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedHeight(height);
}

// Save needs at least one character; the text goes to the manager as typed, which trims it and
// answers a field of spaces with its invalid-address message.
void AddFeedSheet::updateSaveEnabled()
{
    m_save->setEnabled(!m_busy && !m_field->text().isEmpty());
}

} // namespace tramlo::ui
