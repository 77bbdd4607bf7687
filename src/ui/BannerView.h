#pragma once

// A strip across the top of an area that says something went wrong: a symbol, one or two lines
// of text and an optional button ("Try Again"). Shows what it is given; decides nothing.

#include <QWidget>

class QLabel;
class QPushButton;

namespace tramlo::ui {

class BannerView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BannerView)

public:
    enum class Kind {
        Warning, // something failed and may work again
        Notice,  // something happened that the person should know
    };

    explicit BannerView(QWidget* parent = nullptr);
    ~BannerView() override;

    void setKind(Kind kind);
    void setText(const QString& text);
    QString text() const;
    // A second, quieter line ("Last updated 3 hours ago"); empty hides it.
    void setDetail(const QString& detail);
    QString detail() const;
    // The button at the trailing end; an empty text hides it.
    void setButtonText(const QString& text);

    QPushButton* button() const { return m_button; }

    // A small "×" that hides the banner, for notices that need no answer.
    void setDismissible(bool dismissible);

Q_SIGNALS:
    void buttonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    Kind m_kind = Kind::Warning;
    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_button = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace tramlo::ui
