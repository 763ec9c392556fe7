#pragma once

#include "common/async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumivane {

// "Обновить Lumivane": the update's link for a person whose browser could not open it, as a QR
// code to scan with a phone and as text to select or copy. Copying leaves it open.
class UpdateLinkDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The presenter makes the update link dialog.")
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString copyButton READ copyButton CONSTANT)
    Q_PROPERTY(QString closeButton READ closeButton CONSTANT)

public:
    using Clipboard = std::function<void(const QString&)>;

    // `clipboard` receives copied text; none: the desktop's clipboard.
    explicit UpdateLinkDialog(QObject* parent = nullptr, Clipboard clipboard = {});

    // Shows `link`; completes when the dialog is closed. A second link while it is open
    // replaces the first, and both callers learn of the one closing.
    QCoro::Task<void> show(QString link);

    bool open() const { return !link_.isEmpty(); }
    QString link() const { return link_; }
    QString title() const;
    QString text() const;
    QString copyButton() const;
    QString closeButton() const;

    Q_INVOKABLE void copy();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    Clipboard clipboard_;
    QString link_;
    Completer<void> closed_;
};

} // namespace lumivane
