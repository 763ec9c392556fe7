#include "startup_report.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <time.h>
#include <unistd.h>

namespace lumivane {
namespace {

// How long the home screen stays untouched before its memory is read: long enough for the
// start-up work that follows the first frame (status polls, timers) to settle.
constexpr int idleMs = 3000;
// Frames at 60 Hz.
constexpr double frameBudgetMs = 1000.0 / 60.0;
// A list that never reaches its end is not scrolled for ever.
constexpr int maxScrollFrames = 20000;

const QString startupOption = QStringLiteral("report-startup");
const QString scrollOption = QStringLiteral("report-scroll");
const QString quitOption = QStringLiteral("report-quit");

// The kernel's clock for process start times: CLOCK_BOOTTIME in nanoseconds.
std::int64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Taken while the program's static objects are built, just before main: the time spent before
// it is loading the program and its libraries.
const std::int64_t staticInitNs = nowNs();

// The process start from /proc/self/stat (field 22, clock ticks since boot). Ticks are 10 ms,
// so times measured from it may read up to one tick long.
std::int64_t processStartNs() {
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The command name may hold spaces and parentheses; the fields after it are plain.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Field 3 (state) is the first after the name, so field 22 is at index 19.
    if (fields.size() < 20)
        return 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    return fields[19].toLongLong() * (1'000'000'000 / ticksPerSecond);
}

double msSince(std::int64_t from, std::int64_t to) {
    return static_cast<double>(to - from) / 1e6;
}

// VmRSS and VmHWM (peak) from /proc/self/status, in KiB.
QJsonObject memory() {
    QFile file(QStringLiteral("/proc/self/status"));
    QJsonObject values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        for (const char* name : {"VmRSS:", "VmHWM:"}) {
            if (line.startsWith(name))
                values[QString::fromLatin1(name).chopped(1)] =
                    line.mid(static_cast<int>(qstrlen(name))).trimmed().split(' ').first().toInt();
        }
    }
    return values;
}

void print(const char* tag, const QJsonObject& values) {
    std::cerr << tag << ' ' << QJsonDocument(values).toJson(QJsonDocument::Compact).toStdString()
              << std::endl;
}

} // namespace

void StartupReport::addOptions(QCommandLineParser& options) {
    options.addOption(
        {startupOption, QStringLiteral("Print start-up time and idle memory of the home screen "
                                       "to stderr.")});
    options.addOption({scrollOption,
                       QStringLiteral("After the start-up report, scroll the server list to its "
                                      "end by this many pixels a frame and print frame times."),
                       QStringLiteral("px")});
    options.addOption({quitOption, QStringLiteral("Quit after the last report.")});
}

void StartupReport::attach(const QCommandLineParser& options, QQuickWindow* window) {
    const bool scroll = options.isSet(scrollOption);
    if (!window || (!options.isSet(startupOption) && !scroll))
        return;
    const int step = scroll ? std::max(1, options.value(scrollOption).toInt()) : 0;
    // Owned by the window.
    new StartupReport(*window, step, options.isSet(quitOption));
}

StartupReport::StartupReport(QQuickWindow& window, int scrollStep, bool quit)
    : QObject(&window), window_(window), scrollStep_(scrollStep), quit_(quit) {
    homeView_ = qvariant_cast<QObject*>(window.property("view"));
    // Without the view there is no "loaded" to wait for: say so rather than stay silent.
    if (!homeView_)
        print("lumivane-startup", {{QStringLiteral("error"), QStringLiteral("no home view")}});
    connect(&window, &QQuickWindow::afterAnimating, this, &StartupReport::onAfterAnimating,
            Qt::DirectConnection);
    connect(&window, &QQuickWindow::afterSynchronizing, this, &StartupReport::onAfterSynchronizing,
            Qt::DirectConnection);
    connect(&window, &QQuickWindow::frameSwapped, this, &StartupReport::onFrameSwapped,
            Qt::DirectConnection);
}

// GUI thread, after the frame's polish and before its synchronisation: whatever is loaded now
// is in this frame.
void StartupReport::onAfterAnimating() {
    if (!homeView_ || !homeView_->property("loaded").toBool())
        return;
    const std::lock_guard lock(mutex_);
    loadedSeen_ = true;
}

// Render thread (or GUI thread when rendering is not threaded), with the GUI thread waiting.
// Arming here rather than above keeps a frame still being drawn from counting as the home one.
void StartupReport::onAfterSynchronizing() {
    const std::lock_guard lock(mutex_);
    if (loadedSeen_)
        homeArmed_ = true;
}

void StartupReport::onFrameSwapped() {
    const std::int64_t now = nowNs();
    bool homeShown = false;
    bool step = false;
    {
        const std::lock_guard lock(mutex_);
        if (firstFrameNs_ == 0)
            firstFrameNs_ = now;
        if (homeArmed_ && homeFrameNs_ == 0) {
            homeFrameNs_ = now;
            homeShown = true;
        }
        if (scrolling_) {
            scrollSwapsNs_.push_back(now);
            step = true;
        }
    }
    if (homeShown)
        QMetaObject::invokeMethod(this, &StartupReport::onHomeShown, Qt::QueuedConnection);
    if (step)
        QMetaObject::invokeMethod(this, &StartupReport::stepScroll, Qt::QueuedConnection);
}

void StartupReport::onHomeShown() {
    // Nothing more to watch for until the scroll: later frames go untouched.
    disconnect(&window_, &QQuickWindow::afterAnimating, this, nullptr);
    disconnect(&window_, &QQuickWindow::afterSynchronizing, this, nullptr);
    QTimer::singleShot(idleMs, this, &StartupReport::reportStartup);
}

void StartupReport::reportStartup() {
    const std::int64_t start = processStartNs();
    QJsonObject values;
    {
        const std::lock_guard lock(mutex_);
        values[QStringLiteral("firstFrameMs")] = msSince(start, firstFrameNs_);
        values[QStringLiteral("homeFrameMs")] = msSince(start, homeFrameNs_);
        // The same two from just before main, free of the 10 ms tick of the start time.
        values[QStringLiteral("firstFrameFromMainMs")] = msSince(staticInitNs, firstFrameNs_);
        values[QStringLiteral("homeFrameFromMainMs")] = msSince(staticInitNs, homeFrameNs_);
    }
    values[QStringLiteral("beforeMainMs")] = msSince(start, staticInitNs);
    values[QStringLiteral("idleMs")] = idleMs;
    const QJsonObject rss = memory();
    values[QStringLiteral("idleRssKb")] = rss.value(QStringLiteral("VmRSS"));
    values[QStringLiteral("peakRssKb")] = rss.value(QStringLiteral("VmHWM"));
    print("lumivane-startup", values);

    if (scrollStep_ > 0)
        startScroll();
    else if (quit_)
        QCoreApplication::exit(0);
}

void StartupReport::startScroll() {
    list_ = window_.findChild<QQuickItem*>(QStringLiteral("vless-subscriptions"));
    if (!list_) {
        print("lumivane-scroll", {{QStringLiteral("error"), QStringLiteral("no list")}});
        if (quit_)
            QCoreApplication::exit(1);
        return;
    }
    // The list keeps itself at its top until the user scrolls it; moving it from here is no
    // user movement, so it is told so, as a drag or the wheel would.
    list_->setProperty("userScrolled", true);
    scrollStartY_ = list_->property("contentY").toDouble();
    {
        const std::lock_guard lock(mutex_);
        scrolling_ = true;
        scrollSwapsNs_.clear();
        scrollSwapsNs_.reserve(4096);
    }
    // The swap of the first moved frame is timed from this frame's swap.
    window_.update();
}

// GUI thread, once per swapped frame while scrolling: moves the list by one step, which the
// next frame lays out (creating or reusing delegates) and draws.
void StartupReport::stepScroll() {
    const double y = list_->property("contentY").toDouble();
    const double end = list_->property("originY").toDouble() +
                       list_->property("contentHeight").toDouble() - list_->height();
    if (y >= end - 0.5 || ++scrollFrames_ > maxScrollFrames) {
        reportScroll();
        return;
    }
    list_->setProperty("contentY", std::min(y + scrollStep_, end));
}

void StartupReport::reportScroll() {
    std::vector<std::int64_t> swaps;
    {
        const std::lock_guard lock(mutex_);
        scrolling_ = false;
        swaps.swap(scrollSwapsNs_);
    }
    std::vector<double> frames;
    for (std::size_t i = 1; i < swaps.size(); ++i)
        frames.push_back(msSince(swaps[i - 1], swaps[i]));
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const auto quantile = [&sorted](double q) {
        return sorted.empty()
                   ? 0.0
                   : sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    QJsonObject values;
    values[QStringLiteral("stepPx")] = scrollStep_;
    values[QStringLiteral("distancePx")] = list_->property("contentY").toDouble() - scrollStartY_;
    values[QStringLiteral("frames")] = static_cast<int>(frames.size());
    values[QStringLiteral("medianMs")] = quantile(0.5);
    values[QStringLiteral("p95Ms")] = quantile(0.95);
    values[QStringLiteral("longestMs")] = sorted.empty() ? 0.0 : sorted.back();
    values[QStringLiteral("over16_7ms")] = static_cast<int>(
        std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > frameBudgetMs; }));
    // Where the slow frames fall: their indexes in scrolling order, the first few.
    QJsonArray slow;
    for (std::size_t i = 0; i < frames.size() && slow.size() < 20; ++i)
        if (frames[i] > frameBudgetMs)
            slow.append(static_cast<int>(i));
    values[QStringLiteral("slowFrames")] = slow;
    values[QStringLiteral("rssAfterKb")] = memory().value(QStringLiteral("VmRSS"));
    print("lumivane-scroll", values);
    if (quit_)
        QCoreApplication::exit(0);
}

} // namespace lumivane
