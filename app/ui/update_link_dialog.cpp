/*
 * Holds the update link as the dialog's open state. show sets it and waits on a shared completer,
 * close clears it and completes that completer, and copy passes the link to the clipboard
 * function.
 */
#include "ui/update_link_dialog.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lumivane {

UpdateLinkDialog::UpdateLinkDialog(QObject* parent, Clipboard clipboard)
    : QObject(parent), clipboard_(std::move(clipboard)) {
    if (!clipboard_) {
        clipboard_ = [](const QString& text) {
            // Without a GUI application there is no clipboard, so copying does nothing.
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                QGuiApplication::clipboard()->setText(text);
        };
    }
}

QCoro::Task<void> UpdateLinkDialog::show(QString link) {
    // A new completer is made only when the dialog is closed, so a second show while open waits on
    // the same one as the first.
    if (!open())
        closed_ = Completer<void>();
    const Completer<void> closed = closed_;
    link_ = std::move(link);
    Q_EMIT changed();
    co_await closed;
}

QString UpdateLinkDialog::title() const {
    return QStringLiteral("Обновить Lumivane");
}

QString UpdateLinkDialog::text() const {
    return QStringLiteral("Откройте ссылку на этом устройстве. На TV можно скачать пакет с "
                          "телефона и передать его на телевизор.");
}

QString UpdateLinkDialog::copyButton() const {
    return QStringLiteral("Скопировать ссылку");
}

QString UpdateLinkDialog::closeButton() const {
    return QStringLiteral("Закрыть");
}

void UpdateLinkDialog::copy() {
    if (open())
        clipboard_(link_);
}

void UpdateLinkDialog::close() {
    if (!open())
        return;
    link_.clear();
    Q_EMIT changed();
    Completer<void> closed = closed_;
    closed.complete();
}

} // namespace lumivane
