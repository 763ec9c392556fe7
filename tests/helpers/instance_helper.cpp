// A start of the app reduced to its single-instance decision, for tests that run several of them
// at once as real processes.
//
//   lumivane-instance-helper RUNTIME TEMP START_AT EXPECT [LINK...]
//
// RUNTIME and TEMP stand for the runtime and temporary folders ("" for none). At START_AT
// (milliseconds since the epoch) the helper picks its folder and starts, and prints its role:
// "running", "handed-over", "alone" or "unanswered". A running one prints "links" and the links
// of every later start on one line, and ends after EXPECT of them or after a while at most.
#include "single_instance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Long enough for every test, short enough that a forgotten helper goes away by itself.
constexpr int lifetimeMs = 20000;

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

const char* roleName(lumivane::SingleInstance::Role role) {
    switch (role) {
    case lumivane::SingleInstance::Role::Running:
        return "running";
    case lumivane::SingleInstance::Role::HandedOver:
        return "handed-over";
    case lumivane::SingleInstance::Role::Alone:
        return "alone";
    case lumivane::SingleInstance::Role::Unanswered:
        return "unanswered";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 5) {
        std::fputs("usage: lumivane-instance-helper RUNTIME TEMP START_AT EXPECT [LINK...]\n",
                   stderr);
        return 64;
    }
    const qint64 startAt = arguments[3].toLongLong();
    const int expected = arguments[4].toInt();
    const QStringList links = arguments.mid(5);

    const qint64 wait = startAt - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0 && wait < lifetimeMs)
        QThread::msleep(static_cast<unsigned long>(wait));

    lumivane::SingleInstance instance(
        lumivane::SingleInstance::chooseFolder(arguments[1], arguments[2], ::geteuid()));
    const auto role = instance.start(links);
    say(QString::fromLatin1(roleName(role)));
    if (role != lumivane::SingleInstance::Role::Running || expected <= 0)
        return 0;

    int received = 0;
    QObject::connect(&instance, &lumivane::SingleInstance::activated,
                     [&](const QStringList& handed) {
                         say(QStringLiteral("links ") + handed.join(QLatin1Char(' ')));
                         if (++received >= expected)
                             QCoreApplication::exit(0);
                     });
    QTimer::singleShot(lifetimeMs, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
