#pragma once

#include <QChartView>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
class TrafficHistory;

// The "Verkeer" tab: the last hour of traffic from the gateway's counters, a point a minute.
class TrafficChart : public QChartView
{
    Q_OBJECT
public:
    explicit TrafficChart(const TrafficHistory &history, QWidget *parent = nullptr);

    // Draws the history anew.
    void refresh();
    QLineSeries *series(const QString &name) const;

private:
    const TrafficHistory &m_history;
    QList<QLineSeries *> m_series; // in, out, events, queue, database
    QDateTimeAxis *m_time = nullptr;
    QValueAxis *m_count = nullptr;
    QValueAxis *m_state = nullptr;
};
