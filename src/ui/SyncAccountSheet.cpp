/*
 * Collects the account details and hands them out by signal, then waits for showResult(). While
 * m_isWaiting is set, "Sign In" stays disabled, so one request is out at a time. An error ends the
 * wait and leaves the fields as they were for another try; success closes the sheet. Signing out
 * waits for no answer.
 */
#include "SyncAccountSheet.h"

#include "ui/SheetLayout.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr SheetMetrics sheetMetrics{.width = 440, .padding = 20, .spacing = 12};

} // namespace

SyncAccountSheet::SyncAccountSheet(const QString& address,
                                   const QString& user,
                                   const QString& signedInAs,
                                   QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("syncAccountSheet"));
    QVBoxLayout* column = setUpSheet(*this, tr("Sync Account"), sheetMetrics);

    auto* explanation = new QLabel(
        signedInAs.isEmpty() ? tr("Read on every machine: sign in to your Tiny Tiny RSS server.")
                             : tr("Signed in as %1.").arg(signedInAs),
        this);
    // Plain text, so that markup characters in the account name are shown as they are.
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* form = new QFormLayout;
    m_address = new QLineEdit(address, this);
    m_address->setPlaceholderText(QStringLiteral("https://example.org/tt-rss/"));
    m_user = new QLineEdit(user, this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Server address:"), m_address);
    form->addRow(tr("User name:"), m_user);
    form->addRow(tr("Password:"), m_password);
    column->addLayout(form);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("syncAccountError"));
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QDialogButtonBox(this);
    m_signIn = buttons->addButton(tr("Sign In"), QDialogButtonBox::AcceptRole);
    m_signIn->setDefault(true);
    m_signOut = buttons->addButton(tr("Sign Out"), QDialogButtonBox::DestructiveRole);
    m_signOut->setVisible(!signedInAs.isEmpty());
    buttons->addButton(QDialogButtonBox::Cancel);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        // The waiting state is complete before the signal goes out, so a slot that answers at once
        // through showResult() has the last word on the buttons and the error.
        m_isWaiting = true;
        m_error->hide();
        updateButtons();
        Q_EMIT signInRequested(
            m_address->text().trimmed(), m_user->text().trimmed(), m_password->text());
    });
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        // The request goes out first, then the sheet closes as accepted without waiting for a
        // result.
        Q_EMIT signOutRequested();
        accept();
    });
    for (QLineEdit* field : {m_address, m_user, m_password}) {
        connect(field, &QLineEdit::textChanged, this, &SyncAccountSheet::updateButtons);
    }
    // The connections above react only to later edits, so the first state is set by hand. The
    // password starts empty, which leaves "Sign In" disabled.
    updateButtons();
    (address.isEmpty() ? m_address : m_password)->setFocus();
}

SyncAccountSheet::~SyncAccountSheet() = default;

void SyncAccountSheet::showResult(const QString& error)
{
    m_isWaiting = false;
    if (error.isEmpty()) {
        accept();
        return;
    }
    m_error->setText(error);
    m_error->show();
    updateButtons();
}

QString SyncAccountSheet::errorText() const
{
    // isVisible() also depends on the sheet itself, so the text is empty while the sheet is not on
    // screen, even if an error has been set.
    return m_error->isVisible() ? m_error->text() : QString();
}

void SyncAccountSheet::updateButtons()
{
    // Address and user name are tested trimmed, just as they are sent, so blanks alone do not
    // count. The password is neither trimmed here nor when sent, since spaces can belong to it.
    m_signIn->setEnabled(!m_isWaiting && !m_address->text().trimmed().isEmpty() &&
                         !m_user->text().trimmed().isEmpty() && !m_password->text().isEmpty());
}

} // namespace tramlo::ui
