#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace lumivane {

// The short-lived card that greets paid access. Every success is a new card (`key` grows), so
// its animation starts again; the card goes away on its own after `duration` counted from the
// latest success, or at once when closed.
class PurchaseSuccess : public QObject {
    Q_OBJECT

public:
    explicit PurchaseSuccess(std::chrono::milliseconds duration, QObject* parent = nullptr);

    bool shown() const { return !title_.isEmpty(); }
    const QString& title() const { return title_; }
    const QString& text() const { return text_; }
    int key() const { return key_; }

    void show(const QString& title, const QString& text);
    void close();
    // Nothing is shown or changes afterwards.
    void stop();

Q_SIGNALS:
    void changed();

private:
    QTimer timer_;
    QString title_;
    QString text_;
    int key_ = 0;
};

} // namespace lumivane
