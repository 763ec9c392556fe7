// The backend stand-in as a program, for the demo and for manual runs against the app:
//   lumivane-backend-standin [--port N] [--authority FILE] [--account EMAIL[:PASSWORD]]...
// It prints the API base URL and runs until it is stopped.
#include "backend_standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on"),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption authorityOption(QStringLiteral("authority"),
                                             QStringLiteral("Where to write the CA certificate"),
                                             QStringLiteral("file"));
    const QCommandLineOption accountOption(QStringLiteral("account"),
                                           QStringLiteral("An account: email[:password]"),
                                           QStringLiteral("account"));
    parser.addOptions({portOption, authorityOption, accountOption});
    parser.process(app);

    lumivane::standin::BackendStandIn backend;
    for (const QString& account : parser.values(accountOption)) {
        const qsizetype colon = account.indexOf(QLatin1Char(':'));
        backend.addAccount(account.left(colon).toStdString(),
                           colon < 0 ? std::string() : account.mid(colon + 1).toStdString());
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535 ||
        !backend.start(QHostAddress::LocalHost, static_cast<quint16>(port),
                       parser.value(authorityOption))) {
        std::fprintf(stderr, "lumivane-backend-standin: cannot start\n");
        return 1;
    }
    std::printf("%s\n", backend.apiBase().toString().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
