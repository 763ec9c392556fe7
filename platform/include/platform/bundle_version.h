#pragma once

#include <QString>
#include <QStringView>

namespace lumivane::platform {

// Bundle versions compared as numbers where both have digits at the same place, so "10" is
// greater than "9" and "1.10" greater than "1.9"; other characters compare as they are.
// Negative, zero or positive.
inline int compareBundleVersions(const QString& left, const QString& right) {
    // A run of digits from `at`, without leading zeros (one zero stays).
    const auto digits = [](const QString& text, qsizetype& at) {
        while (at < text.size() && text[at] == QLatin1Char('0') && at + 1 < text.size() &&
               text[at + 1].isDigit())
            ++at;
        const qsizetype start = at;
        while (at < text.size() && text[at].isDigit())
            ++at;
        return QStringView(text).mid(start, at - start);
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i].isDigit() && right[j].isDigit()) {
            // Numbers of any length: the longer run is the greater number, and equal lengths
            // compare digit by digit.
            const QStringView a = digits(left, i);
            const QStringView b = digits(right, j);
            if (a.size() != b.size())
                return a.size() < b.size() ? -1 : 1;
            if (const int order = a.compare(b); order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        if (left[i] != right[j])
            return left[i] < right[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < left.size())
        return 1;
    if (j < right.size())
        return -1;
    return 0;
}

} // namespace lumivane::platform
