#pragma once

#include <QCoro/QCoroTask>

namespace lumivane {

// The dialogs and pages the home state waits for. The app shows them in QML; tests script the
// answers.
class HomePresenter {
public:
    virtual ~HomePresenter() = default;

    // The data disclosure; true when the user allowed and continued.
    virtual QCoro::Task<bool> showDataDisclosure() = 0;
};

} // namespace lumivane
