#pragma once

#include "common/async.h"
#include "state/home_presenter.h"
#include "ui/external_link.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivane {

// Shows the home state's dialogs in the window: the state awaits an answer, QML shows the
// dialog while it is open and reports the button the user pressed.
class QmlPresenter : public QObject, public HomePresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes the presenter.")
    Q_PROPERTY(bool disclosureOpen READ disclosureOpen NOTIFY disclosureChanged)
    Q_PROPERTY(QString disclosureTitle READ disclosureTitle CONSTANT)
    Q_PROPERTY(QStringList disclosureParagraphs READ disclosureParagraphs CONSTANT)
    Q_PROPERTY(QString privacyButton READ privacyButton CONSTANT)
    Q_PROPERTY(QString declineButton READ declineButton CONSTANT)
    Q_PROPERTY(QString acceptButton READ acceptButton CONSTANT)

public:
    explicit QmlPresenter(QString privacyUrl, QObject* parent = nullptr,
                          UrlOpener opener = desktopUrlOpener());

    QCoro::Task<bool> showDataDisclosure() override;

    bool disclosureOpen() const { return pendingDisclosure_.has_value(); }
    QString disclosureTitle() const;
    QStringList disclosureParagraphs() const;
    QString privacyButton() const;
    QString declineButton() const;
    QString acceptButton() const;

    // The user's answer; any way of closing the dialog other than accepting is a refusal.
    Q_INVOKABLE void answerDisclosure(bool accepted);
    // Opens the privacy page in the browser; the dialog stays open. `openFailed` when there is
    // no browser.
    Q_INVOKABLE void openPrivacyPage();

Q_SIGNALS:
    void disclosureChanged();
    void openFailed(const QString& text);

private:
    QString privacyUrl_;
    UrlOpener opener_;
    std::optional<Completer<bool>> pendingDisclosure_;
};

} // namespace lumivane
