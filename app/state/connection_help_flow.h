#pragma once

#include "state/account_session.h"
#include "state/connection_control.h"
#include "state/home_life.h"
#include "state/home_messages.h"
#include "state/home_presenter.h"
#include "state/subscription_library.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <string>

namespace lumivane {

// Help when a connection does not work: the network outside the tunnel is explained, a signed
// out user is led to sign in, and a user of the service is asked which network this is and told
// what the service's checks and the account say, with the recommended server one press away.
class ConnectionHelpFlow : public QObject {
    Q_OBJECT

public:
    struct Parts {
        AccountSession& account;
        ConnectionControl& connection;
        SubscriptionLibrary& library;
        HomeMessages& messages;
        HomePresenter& presenter;
        const HomeLife& life;
        // Opens the service's tariffs (signing in first when needed).
        std::function<QCoro::Task<void>()> openPlans;
        // The address the advice sends users to when nothing else helps.
        std::string supportEmail;
    };

    explicit ConnectionHelpFlow(Parts parts, QObject* parent = nullptr);

    // The whole flow; completes when it ends. Failures of connecting pass on to the caller.
    QCoro::Task<void> run();
    // A user's own subscription stopped working: a notification, then the offer to sign in or
    // to check the access, which leads into `run`.
    QCoro::Task<void> offerAfterFailure();

private:
    // The help dialog's "connect": the recommended server of the account, reached through the
    // selection when another one is chosen.
    QCoro::Task<void> connectRecommended(std::string uri);
    // Still the same signed-in device, still mounted, and the service subscription still gives
    // access.
    bool stillActive(const CredentialsRecord& used) const;

    AccountSession& account_;
    ConnectionControl& connection_;
    SubscriptionLibrary& library_;
    HomeMessages& messages_;
    HomePresenter& presenter_;
    const HomeLife& life_;
    std::function<QCoro::Task<void>()> openPlans_;
    std::string supportEmail_;
};

} // namespace lumivane
