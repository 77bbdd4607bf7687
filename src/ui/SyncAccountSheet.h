#pragma once

// The window-modal "Sync Account" sheet: the Tiny Tiny RSS server's address, the user name and
// the password, and "Sign In"; says what failed; "Sign Out" while signed in. Does no network work
// itself: it asks through signInRequested and is told the answer with showResult.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tramlo::ui {

class SyncAccountSheet : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncAccountSheet)

public:
    // `signedInAs` ("ann at https://…") empty: signed out.
    SyncAccountSheet(const QString& address,
                     const QString& user,
                     const QString& signedInAs,
                     QWidget* parent);
    ~SyncAccountSheet() override;

    // The answer to signInRequested: an empty error closes the sheet.
    void showResult(const QString& error);

    QLineEdit* addressField() const { return m_address; }

    QLineEdit* userField() const { return m_user; }

    QLineEdit* passwordField() const { return m_password; }

    QPushButton* signInButton() const { return m_signIn; }

    QPushButton* signOutButton() const { return m_signOut; }

    QString errorText() const;

Q_SIGNALS:
    void signInRequested(const QString& address, const QString& user, const QString& password);
    void signOutRequested();

private:
    void updateButtons();

    QLineEdit* m_address = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_signOut = nullptr;
    bool m_isWaiting = false;
};

} // namespace tramlo::ui
