#pragma once

#include "exposition.h"

#include <QDateTime>

#include <deque>

// The last hour of traffic for the window's chart: a point a minute, each with what happened
// since the point before (messages in and out, events) and the states at that moment.
class TrafficHistory
{
public:
    static constexpr int Minutes = 60;

    struct Point
    {
        QDateTime time;
        quint64 in = 0;
        quint64 out = 0;
        quint64 events = 0;
        qsizetype queue = 0;
        bool databaseUp = false;
    };

    // Takes the counters at `time`; the first point counts from the start.
    void sample(const QDateTime &time, const MetricsSnapshot &m);
    const std::deque<Point> &points() const { return m_points; }

private:
    std::deque<Point> m_points;
    quint64 m_in = 0;
    quint64 m_out = 0;
    quint64 m_events = 0;
};
