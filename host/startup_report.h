#pragma once

#include <QObject>

#include <cstdint>
#include <mutex>
#include <vector>

class QCommandLineParser;
class QQuickItem;
class QQuickWindow;

namespace lumivane {

// Start-up and scrolling figures of the home screen for scripts/measure-home. Asked for on the
// command line, it prints one line of JSON per report to stderr and changes nothing otherwise:
//   lumivane-startup {...}  once the home screen has been shown and left idle for a few seconds;
//   lumivane-scroll {...}   after scrolling the server list to its end, one step per frame.
// Times are milliseconds since the process started, as the kernel records it.
class StartupReport : public QObject {
    Q_OBJECT

public:
    static void addOptions(QCommandLineParser& options);
    // Watches `window` when the command line asks for a report; the window owns the watcher.
    static void attach(const QCommandLineParser& options, QQuickWindow* window);

private:
    StartupReport(QQuickWindow& window, int scrollStep, bool quit);

    // Window signals; the frame ones come from the render thread when rendering is threaded.
    void onAfterAnimating();
    void onAfterSynchronizing();
    void onFrameSwapped();
    void onHomeShown();
    void reportStartup();
    void startScroll();
    void stepScroll();
    void reportScroll();

    QQuickWindow& window_;
    QObject* homeView_ = nullptr;
    QQuickItem* list_ = nullptr;
    const int scrollStep_;
    const bool quit_;

    std::mutex mutex_;
    // Guarded by mutex_: written on the render thread, read on the GUI thread.
    bool loadedSeen_ = false;
    bool homeArmed_ = false;
    std::int64_t firstFrameNs_ = 0;
    std::int64_t homeFrameNs_ = 0;
    bool scrolling_ = false;
    std::vector<std::int64_t> scrollSwapsNs_;
    // GUI thread only.
    int scrollFrames_ = 0;
    double scrollStartY_ = 0;
};

} // namespace lumivane
