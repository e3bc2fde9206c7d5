#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

class TrafficHistory;

// The "Verkeer" tab: the last hour of traffic from the gateway's counters, a point a minute,
// drawn with QPainter: time along the bottom, the counts per minute on the left, the database
// state (0 or 1) on the right, and the legend below.
class TrafficChart : public QWidget
{
    Q_OBJECT
public:
    explicit TrafficChart(const TrafficHistory &history, QWidget *parent = nullptr);

    // Takes the history anew and redraws.
    void refresh();
    // A line's points: x the time in ms since the epoch, y its value; empty for an unknown name.
    QList<QPointF> points(const QString &name) const;
    // The top of the count axis, and its step between labels.
    double countTop() const { return m_top; }
    double countStep() const { return m_step; }

    QSize sizeHint() const override { return { 640, 400 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line
    {
        QString name;
        QColor color;
        bool state = false; // drawn against the right-hand axis
        QList<QPointF> points;
    };

    const TrafficHistory &m_history;
    QList<Line> m_lines; // in, out, events, queue, database
    qint64 m_end = 0;    // the right end of the time axis, ms since the epoch
    double m_top = 1;
    double m_step = 1;
};

// A round step for about `ticks` labels from 0 to `top`: 1, 2 or 5 times a power of ten.
double niceStep(double top, int ticks);
